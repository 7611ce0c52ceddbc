#include "update/update_checker.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "update/version.h"

namespace qmrk {

struct UpdateChecker::Shared {
  // Read by the transfer's progress callback, which then stops the transfer.
  std::atomic<bool> cancelled{false};
  // Guards on_newer: the owner empties it on the way out, the worker calls it under the lock,
  // so a handler is never called after (or while) the owner is destroyed.
  std::mutex mutex;
  NewerVersionHandler on_newer;
};

namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr long kSilenceTimeoutSeconds = 5;
constexpr long kMaxRedirects = 10;

// Thrown when the owner went away and stopped the transfer; the program is closing, so
// nothing is reported.
struct CheckCancelled {};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

struct Transfer {
  const std::atomic<bool>* cancelled = nullptr;
  CURL* handle = nullptr;
  std::string body;
  bool status_not_ok = false;  // the answer is ignored, so its body need not be read
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    transfer.status_not_ok = true;
    return 0;  // stops the transfer
  }
  if (transfer.body.size() + length > kMaxVersionDocumentBytes) {
    transfer.too_large = true;
    return 0;
  }
  try {
    transfer.body.append(data, length);
  } catch (...) {
    return 0;  // no exception may cross the HTTP client
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// Credentials, such as those of a proxy address taken from the environment, stay off the
// console: the value of an authorization header, and the user part of any address.
std::string without_credentials(std::string_view line) {
  for (const std::string_view name :
       {std::string_view("authorization:"), std::string_view("proxy-authorization:")}) {
    if (starts_with_ignoring_case(line, name)) {
      return std::string(line.substr(0, name.size())) + " [hidden]";
    }
  }
  std::string shown;
  for (std::size_t scheme_end; (scheme_end = line.find("://")) != std::string_view::npos;) {
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(line.find_first_of("/ '\"", authority), line.size());
    const std::size_t at = line.substr(0, authority_end).rfind('@');
    shown += line.substr(0, authority);
    if (at != std::string_view::npos && at >= authority) {
      shown += "[hidden]";
      line.remove_prefix(at);
    } else {
      line.remove_prefix(authority);
    }
  }
  return shown += line;
}

// The wire-level trace: the client's notes ("* "), what it sends ("> ") and what it
// receives ("< "), one printed line per text line; bodies and TLS records are left out.
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void*) {
  std::string_view prefix;
  switch (type) {
    case CURLINFO_TEXT:
      prefix = "* ";
      break;
    case CURLINFO_HEADER_OUT:
      prefix = "> ";
      break;
    case CURLINFO_HEADER_IN:
      prefix = "< ";
      break;
    default:
      return 0;
  }
  try {
    std::string_view block(data, size);
    while (!block.empty()) {
      const std::size_t end = block.find('\n');
      std::string_view line = block.substr(0, end);
      block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) print_line(std::string(prefix) + without_credentials(line));
    }
  } catch (...) {
    // A lost trace line is no reason to fail the check.
  }
  return 0;
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
  const CURLcode result = curl_easy_setopt(handle, option, value);
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("cannot set up the HTTP client: ") +
                             curl_easy_strerror(result));
  }
}

std::string describe(CURLcode result, const char* error_text) {
  std::string description = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
  while (!description.empty() && description.back() == '\n') description.pop_back();
  return description;
}

struct Request {
  std::string endpoint_url;
  std::string default_download_url;
  std::string trusted_ca_file;
};

HttpAnswer http_get(const Request& request, const std::atomic<bool>& cancelled) {
  // Both outlive the handle: the client writes to them until it is cleaned up.
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.cancelled = &cancelled;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
  if (!handle) throw std::runtime_error("cannot start the HTTP client");
  CURL* const h = handle.get();
  transfer.handle = h;
  set_option(h, CURLOPT_ERRORBUFFER, error_text);
  set_option(h, CURLOPT_URL, request.endpoint_url.c_str());
  set_option(h, CURLOPT_HTTPGET, 1L);
  // Only https, for the request and for every redirect it is sent on.
  set_option(h, CURLOPT_PROTOCOLS_STR, "https");
  set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set_option(h, CURLOPT_FOLLOWLOCATION, 1L);
  set_option(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  set_option(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.trusted_ca_file.empty()) {
    set_option(h, CURLOPT_CAINFO, request.trusted_ca_file.c_str());
  }
  // 5 s to connect (TLS handshake included), then at most 5 s without data; no overall limit.
  set_option(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set_option(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  set_option(h, CURLOPT_LOW_SPEED_TIME, kSilenceTimeoutSeconds);
  set_option(h, CURLOPT_NOSIGNAL, 1L);
  set_option(h, CURLOPT_WRITEFUNCTION, &on_body);
  set_option(h, CURLOPT_WRITEDATA, &transfer);
  set_option(h, CURLOPT_NOPROGRESS, 0L);
  set_option(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set_option(h, CURLOPT_XFERINFODATA, &transfer);
  set_option(h, CURLOPT_VERBOSE, 1L);
  set_option(h, CURLOPT_DEBUGFUNCTION, &on_debug);

  const CURLcode result = curl_easy_perform(h);
  if (result == CURLE_ABORTED_BY_CALLBACK && cancelled) throw CheckCancelled{};
  HttpAnswer answer;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  if (transfer.status_not_ok) return answer;
  if (transfer.too_large) {
    throw std::runtime_error("the answer is larger than " +
                             std::to_string(kMaxVersionDocumentBytes) + " bytes");
  }
  if (result != CURLE_OK) throw std::runtime_error(describe(result, error_text));
  answer.body = std::move(transfer.body);
  return answer;
}

void hand_over(UpdateChecker::Shared& shared, UpdateInfo info) {
  const std::lock_guard lock(shared.mutex);
  if (!shared.on_newer) {
    throw std::runtime_error("the program was closing before the newer version could be shown");
  }
  shared.on_newer(std::move(info));
}

void fetch_update_info(const Request& request, UpdateChecker::Shared& shared) {
  try {
    const HttpAnswer answer = http_get(request, shared.cancelled);
    if (answer.status != 200) return;
    UpdateInfo info = read_version_document(answer.body, request.default_download_url);
    if (!is_newer_version(info.version, kAppVersion)) return;
    hand_over(shared, std::move(info));
  } catch (const CheckCancelled&) {
  } catch (const std::exception& error) {
    log_error(std::string("Update check failed: ") + error.what());
  } catch (...) {
    log_error("Update check failed: unknown error");
  }
}

}  // namespace

void initialize_http_diagnostics() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The process may end while a worker is still inside the TLS library. OpenSSL's exit-time
    // clean-up would free what that worker is using; the system reclaims it anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
      log_error(std::string("Error setting up the HTTP client: ") + curl_easy_strerror(result));
    }
  });
}

UpdateChecker::UpdateChecker(std::string endpoint_url, std::string default_download_url,
                             std::string trusted_ca_file)
    : endpoint_url_(std::move(endpoint_url)),
      default_download_url_(std::move(default_download_url)),
      trusted_ca_file_(std::move(trusted_ca_file)),
      shared_(std::make_shared<Shared>()) {}

UpdateChecker::~UpdateChecker() {
  NewerVersionHandler released;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    released = std::move(shared_->on_newer);
    shared_->on_newer = nullptr;
  }
}

std::shared_future<void> UpdateChecker::start(NewerVersionHandler on_newer) {
  if (started_) throw std::logic_error("an update checker runs its check once");
  started_ = true;
  initialize_http_diagnostics();
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->on_newer = std::move(on_newer);
  }
  std::promise<void> finished;
  std::shared_future<void> future = finished.get_future().share();
  try {
    // Copies only: nothing of this object is reached from the worker.
    std::thread([request = Request{endpoint_url_, default_download_url_, trusted_ca_file_},
                 shared = shared_, finished = std::move(finished)]() mutable {
      fetch_update_info(request, *shared);
      finished.set_value();
    }).detach();
  } catch (const std::system_error& error) {
    log_error(std::string("Update check failed: ") + error.what());
    std::promise<void> not_started;
    not_started.set_value();
    return not_started.get_future().share();
  }
  return future;
}

}  // namespace qmrk
