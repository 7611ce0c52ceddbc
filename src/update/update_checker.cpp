#include "update/update_checker.h"

#include <curl/curl.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/version.h"
#include "update/version.h"

namespace qmrk {

namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr long kSilenceTimeoutSeconds = 5;
constexpr long kMaxRedirects = 10;

// What the body callback learns while the answer comes in.
struct Body {
  CURL* handle = nullptr;
  std::string text;
  bool status_not_ok = false;  // the answer is ignored, so its body need not be read
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  Body& body = *static_cast<Body*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(body.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    body.status_not_ok = true;
    return 0;  // stops the transfer
  }
  if (body.text.size() + length > kMaxVersionDocumentBytes) {
    body.too_large = true;
    return 0;
  }
  try {
    body.text.append(data, length);
  } catch (...) {
    return 0;  // no exception may cross the HTTP client
  }
  return length;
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
      if (!line.empty()) log_debug(std::string(prefix) + without_credentials(line));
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

}  // namespace

// How the exchange ended: a status and body, or the description of its failure.
struct UpdateChecker::Answer {
  long status = 0;
  std::string body;
  std::string failure;  // empty when the exchange itself went through
};

// One GET driven by the HTTP client's socket interface: the client names the sockets it
// waits on and the next time-out, the event loop watches them (a notifier per socket and
// direction, one timer) and hands every readiness back. When the exchange has ended the
// client is shut down at once and `done` is called from a fresh turn of the event loop, so
// the code it runs may destroy the checker.
class UpdateChecker::Transfer {
 public:
  Transfer(UpdateChecker& owner, const std::string& url, const std::string& trusted_ca_file,
           std::function<void(Answer)> done)
      : owner_(owner), done_(std::move(done)) {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (multi_ == nullptr || easy_ == nullptr) {
      shut_down();
      throw std::runtime_error("cannot start the HTTP client");
    }
    body_.handle = easy_;
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &owner_, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    try {
      configure(url, trusted_ca_file);
      const CURLMcode added = curl_multi_add_handle(multi_, easy_);
      if (added != CURLM_OK) throw std::runtime_error(curl_multi_strerror(added));
    } catch (...) {
      shut_down();
      throw;
    }
  }

  // Drops an exchange still under way; returns at once.
  ~Transfer() { shut_down(); }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

 private:
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  void configure(const std::string& url, const std::string& trusted_ca_file) {
    CURL* const h = easy_;
    set_option(h, CURLOPT_ERRORBUFFER, error_text_);
    set_option(h, CURLOPT_URL, url.c_str());
    set_option(h, CURLOPT_HTTPGET, 1L);
    // Only https, for the request and for every redirect it is sent on.
    set_option(h, CURLOPT_PROTOCOLS_STR, "https");
    set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set_option(h, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    set_option(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trusted_ca_file.empty()) set_option(h, CURLOPT_CAINFO, trusted_ca_file.c_str());
    // 5 s to connect (TLS handshake included), then at most 5 s without data; no overall limit.
    set_option(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set_option(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set_option(h, CURLOPT_LOW_SPEED_TIME, kSilenceTimeoutSeconds);
    set_option(h, CURLOPT_NOSIGNAL, 1L);
    // Dropping the exchange while the client still looks up the host name must not wait for
    // the system's answer.
    set_option(h, CURLOPT_QUICK_EXIT, 1L);
    set_option(h, CURLOPT_WRITEFUNCTION, &on_body);
    set_option(h, CURLOPT_WRITEDATA, &body_);
    set_option(h, CURLOPT_VERBOSE, 1L);
    set_option(h, CURLOPT_DEBUGFUNCTION, &on_debug);
    check(curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &on_socket));
    check(curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this));
    check(curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &on_timer));
    check(curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this));
  }

  static void check(CURLMcode result) {
    if (result != CURLM_OK) {
      throw std::runtime_error(std::string("cannot set up the HTTP client: ") +
                               curl_multi_strerror(result));
    }
  }

  // The client tells which directions of a socket it waits for (or that it is done with it).
  static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    auto& self = *static_cast<Transfer*>(user);
    try {
      self.watch(socket, what);
    } catch (...) {
      return -1;  // no exception may cross the HTTP client; it then fails the transfer
    }
    return 0;
  }

  // The client asks to be called after timeout_ms (-1: no time-out is due). The call itself
  // always comes from the event loop, never from inside the client.
  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    if (timeout_ms < 0) {
      self.timer_.stop();
    } else {
      self.timer_.start(static_cast<int>(std::min<long>(timeout_ms, 24L * 3600 * 1000)));
    }
    return 0;
  }

  void watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
      const auto found = sockets_.find(socket);
      if (found == sockets_.end()) return;
      release(found->second);
      sockets_.erase(found);
      return;
    }
    Watch& watch = sockets_[socket];
    if (watch.read == nullptr) {
      watch.read = notifier(socket, QSocketNotifier::Read, CURL_CSELECT_IN);
      watch.write = notifier(socket, QSocketNotifier::Write, CURL_CSELECT_OUT);
    }
    watch.read->setEnabled((what & CURL_POLL_IN) != 0);
    watch.write->setEnabled((what & CURL_POLL_OUT) != 0);
  }

  QSocketNotifier* notifier(curl_socket_t socket, QSocketNotifier::Type type, int event) {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(socket), type, &owner_);
    notifier->setEnabled(false);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner_,
                     [this, socket, event] { act(socket, event); });
    return notifier;
  }

  // A notifier may be the one whose signal is being delivered: it goes once that is over.
  static void release(Watch& watch) {
    for (QSocketNotifier* notifier : {watch.read, watch.write}) {
      notifier->setEnabled(false);
      notifier->disconnect();
      notifier->deleteLater();
    }
  }

  void act(curl_socket_t socket, int events) {
    if (multi_ == nullptr) return;
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        finish(message->data.result);
        return;
      }
    }
  }

  void finish(CURLcode result) {
    Answer answer;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &answer.status);
    if (body_.status_not_ok) {
      // Ignored whatever its body.
    } else if (body_.too_large) {
      answer.failure =
          "the answer is larger than " + std::to_string(kMaxVersionDocumentBytes) + " bytes";
    } else if (result != CURLE_OK) {
      answer.failure = describe(result, error_text_);
    } else {
      answer.body = std::move(body_.text);
    }
    shut_down();
    QTimer::singleShot(0, &owner_, [done = done_, answer = std::move(answer)] { done(answer); });
  }

  void shut_down() {
    timer_.stop();
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    easy_ = nullptr;
    multi_ = nullptr;
    for (auto& [socket, watch] : sockets_) release(watch);
    sockets_.clear();
  }

  UpdateChecker& owner_;
  std::function<void(Answer)> done_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  // The client writes to both until it is cleaned up.
  char error_text_[CURL_ERROR_SIZE] = {};
  Body body_;
  QTimer timer_;
  std::map<curl_socket_t, Watch> sockets_;
};

void initialize_http_diagnostics() {
  static std::once_flag once;
  std::call_once(once, [] {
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
      trusted_ca_file_(std::move(trusted_ca_file)) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::start(NewerVersionHandler on_newer) {
  if (started_) throw std::logic_error("an update checker runs its check once");
  started_ = true;
  running_ = true;
  on_newer_ = std::move(on_newer);
  initialize_http_diagnostics();
  try {
    transfer_ = std::make_unique<Transfer>(*this, endpoint_url_, trusted_ca_file_,
                                           [this](const Answer& answer) { conclude(answer); });
  } catch (const std::exception& error) {
    Answer failed;
    failed.failure = error.what();
    QTimer::singleShot(0, this, [this, failed] { conclude(failed); });
  }
}

void UpdateChecker::conclude(const Answer& answer) {
  transfer_.reset();
  running_ = false;
  // The handler may end the program's use of the checker, and destroy it.
  const QPointer<UpdateChecker> alive(this);
  try {
    if (!answer.failure.empty()) throw std::runtime_error(answer.failure);
    if (answer.status == 200) {
      UpdateInfo info = read_version_document(answer.body, default_download_url_);
      if (is_newer_version(info.version, kAppVersion) && on_newer_) on_newer_(std::move(info));
    }
  } catch (const std::exception& error) {
    log_error(std::string("Update check failed: ") + error.what());
  }
  if (alive) emit finished();
}

}  // namespace qmrk
