#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/form_state.h"
#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"
#include "platform/session_lock.h"

namespace qmrk::capture {

// The name of `names` that `window` answers to, if any: a name matches a window whose class is
// that name (either part of X11's WM_CLASS, "keepassxc" or "KeePassXC"), or whose title
// contains it; case does not count, blanks around a name do not either, a blank name matches
// nothing.
std::optional<std::string> matching_window_name(const platform::DesktopWindow& window,
                                                std::span<const std::string> names);

// What makes the capture passes hold, for privacy: with "pause_when_locked", the session's lock
// and screen saver (followed on a thread of the platform's, from the moment the option is on
// until it is off); with "pause_for_windows", a named window over the areas of the pass,
// looked for by each pass. While it holds, no pass grabs, compares or saves.
class PrivacyPause {
 public:
  // changed: told on the UI thread when the lock's state changed (the status line shows it).
  PrivacyPause(FormState& form, std::function<void()> changed);
  ~PrivacyPause();
  PrivacyPause(const PrivacyPause&) = delete;
  PrivacyPause& operator=(const PrivacyPause&) = delete;

  // Why the pass whose areas (the grabber's coordinates) are these must not look at the
  // screen: "the session is locked", "the screen saver is on", "the window “…” is over the
  // areas"; empty when it may. Lists the windows (only when some are named).
  const std::string& check_pass(std::span<const platform::ScreenRect> areas);
  // The reason the last check gave, or the lock's since then.
  const std::string& reason() const { return reason_; }
  // Why the named windows are not looked for on this desktop (Wayland); empty where they are,
  // or when none are named.
  std::string windows_note() const;

 private:
  void follow_lock(bool follow);
  void lock_changed(platform::SessionLockState state);
  std::string lock_reason() const;
  const std::string& decide();
  std::string window_reason(std::span<const platform::ScreenRect> areas);

  FormState& form_;
  std::function<void()> changed_;
  Observable<bool>::Subscription lock_option_ = 0;
  platform::SessionLockState lock_;
  std::string window_found_;
  std::string reason_;
  std::unique_ptr<platform::DesktopWindows> windows_;
  // Which watch of the lock is the current one: one is made each time the option is ticked.
  unsigned lock_watch_number_ = 0;
  // The lock watch's thread posts to it; goes after the watch.
  QObject lock_events_;
  std::unique_ptr<platform::SessionLockWatch> lock_watch_;
};

}  // namespace qmrk::capture
