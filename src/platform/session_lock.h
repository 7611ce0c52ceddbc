#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qmrk::platform {

// What keeps the user's screen from the user: the session is locked, or the screen saver runs.
struct SessionLockState {
  bool locked = false;
  bool screen_saver = false;
  // Every source has told its state, or is known to tell none (a service that is missing, a
  // call that failed or went unanswered for 5 s). Until then the state is not known yet.
  bool answered = false;
  bool any() const { return locked || screen_saver; }
  bool operator==(const SessionLockState&) const = default;
};

// Follows the desktop session's lock and screen saver for as long as it lives.
// Unix: the screen saver's ActiveChanged signal (org.freedesktop.ScreenSaver, and GNOME's
// org.gnome.ScreenSaver) on the session bus, and logind's LockedHint of this session
// (org.freedesktop.login1) on the system bus; a bus or a service that is missing is left out.
// Windows: the session's lock notifications (WTSRegisterSessionNotification) and the screen
// saver's state.
class SessionLockWatch {
 public:
  virtual ~SessionLockWatch() = default;
};

// Starts following the session; returns at once, the sources are asked on the watch's own
// thread. on_change is called there whenever the state differs from the one it was last
// given, the first time once every source has answered at the latest; never after the
// watch is gone. on_source, when set, is called there too with a line
// for the log for each source that answers or cannot be asked.
std::unique_ptr<SessionLockWatch> watch_session_lock(
    std::function<void(SessionLockState)> on_change,
    std::function<void(const std::string&)> on_source = {});

}  // namespace qmrk::platform
