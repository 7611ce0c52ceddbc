#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/timers.h"
#include "update/update_checker.h"

namespace qmrk {

// The update check of a run: armed once the window is up, it asks the version endpoint a few
// seconds later and hands a newer version to its handler. Dropping it, or stopping it, ends a
// check under way without a word.
class StartupUpdateCheck {
 public:
  static constexpr std::chrono::milliseconds kDelay{3000};

  // endpoint_url: empty for the maker's endpoint. trusted_ca_file: as for UpdateChecker. The
  // timers must not outlive what on_newer needs.
  StartupUpdateCheck(Timers& timers, std::string endpoint_url, std::string trusted_ca_file,
                     UpdateChecker::NewerVersionHandler on_newer);
  ~StartupUpdateCheck();
  StartupUpdateCheck(const StartupUpdateCheck&) = delete;
  StartupUpdateCheck& operator=(const StartupUpdateCheck&) = delete;

  // The check, kDelay from now.
  void arm();
  // The check, now; one still under way is dropped.
  void check_now();
  // No check comes any more: the armed one is cancelled, one under way dropped.
  void stop();

 private:
  Timers& timers_;
  std::string endpoint_url_;
  std::string trusted_ca_file_;
  UpdateChecker::NewerVersionHandler on_newer_;
  Timers::Id armed_ = 0;
  std::unique_ptr<UpdateChecker> checker_;
};

}  // namespace qmrk
