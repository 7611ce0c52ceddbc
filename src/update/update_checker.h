#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "update/version_document.h"

namespace qmrk {

// Prepares the HTTP client for the whole process: call once at start, before the update check
// runs (later calls do nothing). Every check then prints its exchange, request and response
// lines with their headers, to standard output.
void initialize_http_diagnostics();

// The largest answer read from the version endpoint; a version document is a few hundred bytes.
inline constexpr std::size_t kMaxVersionDocumentBytes = 64 * 1024;

// One background query of the version endpoint. The worker thread owns everything it uses,
// so the checker may be destroyed at any time, the worker still waiting on the network.
class UpdateChecker {
 public:
  using NewerVersionHandler = std::function<void(UpdateInfo)>;

  // trusted_ca_file: when not empty, the certificate authorities trusted instead of the
  // system's store; only for a local test server. The program passes none.
  UpdateChecker(std::string endpoint_url, std::string default_download_url,
                std::string trusted_ca_file = {});
  // Returns at once, never waiting for the network: it only tells the worker to give up.
  // Once it has returned, on_newer is not running and will never be called; the handler is
  // destroyed here, on the owner's thread.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts the check on a detached thread and returns at once; one check per checker. When
  // the endpoint names a newer version than kAppVersion, on_newer is called on the worker
  // thread with the document's values (the caller posts them to the UI thread). A status
  // other than 200 or a version that is not newer ends without a word; every failure prints
  // one line "Update check failed: " and its description. The future is ready when the
  // worker has ended; the program does not wait on it.
  std::shared_future<void> start(NewerVersionHandler on_newer);

  // What the owner and the worker share.
  struct Shared;

 private:
  std::string endpoint_url_;
  std::string default_download_url_;
  std::string trusted_ca_file_;
  std::shared_ptr<Shared> shared_;
  bool started_ = false;
};

}  // namespace qmrk
