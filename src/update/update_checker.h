#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "update/version_document.h"

namespace qmrk {

// Prepares the HTTP client for the whole process: call once at start, before the update check
// runs (later calls do nothing). Every check then prints its exchange, request and response
// lines with their headers, as debug lines of the log.
void initialize_http_diagnostics();

// The largest answer read from the version endpoint; a version document is a few hundred bytes.
inline constexpr std::size_t kMaxVersionDocumentBytes = 64 * 1024;

// One query of the version endpoint, carried out by the event loop of the thread that owns
// the checker: the transfer waits on its sockets and its time-outs there, never blocking the
// loop, and no thread of the program's own is involved.
class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  using NewerVersionHandler = std::function<void(UpdateInfo)>;

  // trusted_ca_file: when not empty, the certificate authorities trusted instead of the
  // system's store; only for a local test server. The program passes none.
  UpdateChecker(std::string endpoint_url, std::string default_download_url,
                std::string trusted_ca_file = {});
  // Returns at once, never waiting for the network: a check still under way is dropped
  // without a word, and on_newer is never called.
  ~UpdateChecker() override;
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts the check and returns at once; one check per checker. When the endpoint names a
  // newer version than kAppVersion, on_newer is called from the event loop with the
  // document's values. A status other than 200 or a version that is not newer ends without
  // a word; every failure prints one line "Update check failed: " and its description.
  // Either way finished() follows.
  void start(NewerVersionHandler on_newer);

  // Started and not yet finished.
  bool running() const { return running_; }

 signals:
  // The check has ended, whatever its outcome; after on_newer when that was called.
  void finished();

 private:
  class Transfer;
  struct Answer;

  void conclude(const Answer& answer);

  std::string endpoint_url_;
  std::string default_download_url_;
  std::string trusted_ca_file_;
  NewerVersionHandler on_newer_;
  std::unique_ptr<Transfer> transfer_;
  bool started_ = false;
  bool running_ = false;
};

}  // namespace qmrk
