#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qmrk::platform {

// System-wide hotkeys. A combination text is lower case: the modifier names in the order
// "ctrl", "alt", "shift", then the key, joined by "+" (ctrl+alt+shift+c, shift+x, c, f5).
// The key event of a registered combination does not reach the focused application.
class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  // From now on every press (auto-repeat ignored) calls on_press on the service's own
  // thread. Throws std::runtime_error with a clear reason when the combination cannot be
  // registered: an unknown key name (named in the text), or a combination another program
  // holds.
  virtual void add(const std::string& combination, std::function<void()> on_press) = 0;
  // Throws std::runtime_error when nothing is registered under that text.
  virtual void remove(const std::string& combination) = 0;
};

// Thrown by add() where the desktop lets no program register system-wide hotkeys at all (a
// Wayland desktop without the GlobalShortcuts portal): no combination will ever work there, and
// the reason says what to do instead.
class HotkeysUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The service of this system. Throws std::runtime_error when none can be had (no display).
std::unique_ptr<GlobalHotkeys> make_global_hotkeys();

}  // namespace qmrk::platform
