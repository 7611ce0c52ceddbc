#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/timers.h"
#include "platform/screen_grab.h"

namespace qmrk {

// What the application object uses from outside itself. Every member left empty gets the
// real thing; tests put in what this machine cannot do (a display scale of 1.5) or what
// they must answer (message boxes) or cross quickly (long waits).
struct Services {
  Clock* clock = nullptr;
  Timers* timers = nullptr;
  Dialogs* dialogs = nullptr;
  // A screen's DPI / 96, the screen given by its rectangle in the grabber's coordinates.
  std::function<double(const platform::ScreenRect& screen)> display_scale;
  std::optional<std::filesystem::path> app_dir;
  std::optional<std::filesystem::path> per_user_dir;
  std::function<void(const std::string& url)> open_url;
  std::function<void(const std::string& folder)> open_folder;
  // The version endpoint and, for tests only, a certificate authority to trust instead of the
  // system's store; empty: the maker's endpoint, checked against the system's store.
  std::string update_url;
  std::string update_ca_file;
};

// The real clock, timers and dialogs for those members of a Services left empty: made here
// and put in, they last as long as this.
class ServiceDefaults {
 public:
  explicit ServiceDefaults(Services& services);
  ~ServiceDefaults();
  ServiceDefaults(const ServiceDefaults&) = delete;
  ServiceDefaults& operator=(const ServiceDefaults&) = delete;

 private:
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Timers> timers_;
  std::unique_ptr<Dialogs> dialogs_;
};

}  // namespace qmrk
