#pragma once

#include <filesystem>

#include "app/quellmark.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"

namespace qmrk::testing {

// Services for a program object whose message boxes the test answers, with its application
// folder at dir/app, its per-user folder at dir/user, and an update check that ends at once
// on this machine.
inline Services folder_services(Dialogs& dialogs, const std::filesystem::path& dir) {
  Services services;
  services.dialogs = &dialogs;
  services.app_dir = dir / "app";
  services.per_user_dir = dir / "user";
  services.update_url = "https://127.0.0.1:9/version.json";
  return services;
}

// The same, with the clock and the timers in the test's hands too.
inline Services seam_services(ManualClock& clock, ManualTimers& timers, RecordingDialogs& dialogs,
                              const std::filesystem::path& dir) {
  Services services = folder_services(dialogs, dir);
  services.clock = &clock;
  services.timers = &timers;
  return services;
}

}  // namespace qmrk::testing
