#pragma once

#include <filesystem>

#include "app/quellmark.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"

namespace qmrk::testing {

// Services for a program object whose clock, timers and message boxes the test controls, with
// its application folder at dir/app and its per-user folder at dir/user.
inline Services seam_services(ManualClock& clock, ManualTimers& timers, RecordingDialogs& dialogs,
                              const std::filesystem::path& dir) {
  Services services;
  services.clock = &clock;
  services.timers = &timers;
  services.dialogs = &dialogs;
  services.app_dir = dir / "app";
  services.per_user_dir = dir / "user";
  return services;
}

}  // namespace qmrk::testing
