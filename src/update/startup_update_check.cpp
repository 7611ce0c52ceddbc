/*
 * Runs an update check after a delay or at once, keeping at most one UpdateChecker alive, whose
 * destruction is what ends a check under way.
 */
#include "update/startup_update_check.h"

#include "update/version_document.h"

namespace qmrk {

StartupUpdateCheck::StartupUpdateCheck(Timers& timers, std::string endpoint_url,
                                       std::string trusted_ca_file,
                                       UpdateChecker::NewerVersionHandler on_newer)
    : timers_(timers),
      endpoint_url_(endpoint_url.empty() ? std::string(kUpdateCheckUrl) : std::move(endpoint_url)),
      trusted_ca_file_(std::move(trusted_ca_file)),
      on_newer_(std::move(on_newer)) {}

StartupUpdateCheck::~StartupUpdateCheck() { stop(); }

void StartupUpdateCheck::arm() {
  // Arming again restarts the delay instead of leaving two timers pending.
  timers_.cancel(armed_);
  armed_ = timers_.start(kDelay, [this] {
    armed_ = 0;
    check_now();
  });
}

void StartupUpdateCheck::check_now() {
  // A checker refuses a second start, so each check gets a new one; on_newer_ is copied into it
  // and stays usable.
  checker_ = std::make_unique<UpdateChecker>(endpoint_url_, std::string(kDefaultDownloadUrl),
                                             trusted_ca_file_);
  checker_->start(on_newer_);
}

void StartupUpdateCheck::stop() {
  timers_.cancel(armed_);
  armed_ = 0;
  checker_.reset();
}

}  // namespace qmrk
