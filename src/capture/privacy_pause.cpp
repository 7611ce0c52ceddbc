#include "capture/privacy_pause.h"

#include <QString>
#include <exception>
#include <utility>

#include "core/log.h"

namespace qmrk::capture {

namespace {

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

bool same_name(const QString& name, const std::string& text) {
  return !text.empty() && name.compare(QString::fromStdString(text), Qt::CaseInsensitive) == 0;
}

// The window as the status line names it: its title, else its class.
std::string window_label(const platform::DesktopWindow& window) {
  if (!window.title.empty()) return window.title;
  return !window.class_name.empty() ? window.class_name : window.instance;
}

}  // namespace

std::optional<std::string> matching_window_name(const platform::DesktopWindow& window,
                                                std::span<const std::string> names) {
  const QString title = QString::fromStdString(window.title);
  for (const std::string& name : names) {
    const QString wanted = trimmed(name);
    if (wanted.isEmpty()) continue;
    if (same_name(wanted, window.class_name) || same_name(wanted, window.instance) ||
        title.contains(wanted, Qt::CaseInsensitive)) {
      return name;
    }
  }
  return std::nullopt;
}

PrivacyPause::PrivacyPause(FormState& form, std::function<void()> changed)
    : form_(form), changed_(std::move(changed)) {
  lock_option_ = form_.pause_when_locked.subscribe([this](bool on) { follow_lock(on); });
  follow_lock(form_.pause_when_locked.get());
}

PrivacyPause::~PrivacyPause() {
  form_.pause_when_locked.unsubscribe(lock_option_);
  lock_watch_.reset();
}

void PrivacyPause::follow_lock(bool follow) {
  if (follow == (lock_watch_ != nullptr)) return;
  // What an earlier watch posted and has not been delivered yet is not this one's.
  ++lock_watch_number_;
  lock_watch_.reset();
  lock_ = {};
  if (!follow) {
    print_line("No longer following the session's lock");
  } else {
    print_line("Following the session's lock and screen saver: the watch pauses meanwhile");
    try {
      lock_watch_ = platform::watch_session_lock(
          [this, number = lock_watch_number_](platform::SessionLockState state) {
            QMetaObject::invokeMethod(
                &lock_events_,
                [this, number, state] {
                  if (number == lock_watch_number_) lock_changed(state);
                },
                Qt::QueuedConnection);
          },
          [](const std::string& line) { print_line(line); });
    } catch (const std::exception& error) {
      log_warning(std::string("The session's lock cannot be followed: ") + error.what());
    }
  }
  decide();
  if (changed_) changed_();
}

void PrivacyPause::lock_changed(platform::SessionLockState state) {
  if (state == lock_) return;
  lock_ = state;
  const std::string reason = lock_reason();
  print_line("Session lock: " +
             (reason.empty() ? std::string("unlocked, the screen saver is off") : reason));
  decide();
  if (changed_) changed_();
}

std::string PrivacyPause::lock_reason() const {
  if (lock_watch_ == nullptr) return {};
  // Until the session has told, the screen may be locked.
  if (!lock_.answered) return "the session's lock is asked for";
  if (lock_.locked) return "the session is locked";
  if (lock_.screen_saver) return "the screen saver is on";
  return {};
}

const std::string& PrivacyPause::decide() {
  reason_ = lock_reason();
  if (reason_.empty()) reason_ = window_found_;
  return reason_;
}

const std::string& PrivacyPause::check_pass(std::span<const platform::ScreenRect> areas) {
  // A locked screen needs no look at the windows: nothing of it is grabbed anyway.
  window_found_ = lock_reason().empty() ? window_reason(areas) : std::string();
  return decide();
}

std::string PrivacyPause::window_reason(std::span<const platform::ScreenRect> areas) {
  const std::vector<std::string>& names = form_.pause_for_windows.get();
  if (names.empty() || areas.empty()) return {};
  if (!platform::desktop_windows_unavailable_reason().empty()) return {};
  try {
    if (!windows_) windows_ = platform::make_desktop_windows();
    for (const platform::DesktopWindow& window : windows_->windows_over(areas)) {
      if (matching_window_name(window, names)) {
        return "the window \u201c" + window_label(window) + "\u201d is over the areas";
      }
    }
    return {};
  } catch (const std::exception& error) {
    // Asked again by the next pass, on a new connection.
    windows_.reset();
    return std::string("the open windows cannot be listed (") + error.what() + ")";
  }
}

std::string PrivacyPause::windows_note() const {
  if (form_.pause_for_windows.get().empty()) return {};
  const std::string unavailable = platform::desktop_windows_unavailable_reason();
  return unavailable.empty() ? std::string() : "Pausing for windows is " + unavailable;
}

}  // namespace qmrk::capture
