#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_view.h"
#include "platform/compositor_windows.h"
#include "platform/screen_grab.h"

class QWidget;

namespace qmrk::ui {

// Where the program's own windows stand, frames included, in physical desktop pixels: the main
// window and every window it owns (dialogs, overlays, menus, tooltips), any other dialog, and
// the notices the tray draws itself where the desktop has no notification service. Other
// top-level windows of the process are not the program's.
class OwnWindows {
 public:
  explicit OwnWindows(const QWidget& main_window);
  ~OwnWindows();
  OwnWindows(const OwnWindows&) = delete;
  OwnWindows& operator=(const OwnWindows&) = delete;

  // The windows shown and not minimised, and those that Qt already takes as minimised or
  // hidden while the window manager still shows them, at the place they were last seen; and
  // whether the window manager is still minimising, restoring, showing or hiding one of them
  // (asked of the window system only for a window that just came or went, until it is done
  // or kMaxChanging has gone by). On a Wayland client, which Qt is not told where
  // its windows stand, the compositor is asked where it can be (sway); elsewhere the places
  // are unknown.
  OwnWindowPlaces places();

  // A window manager that never puts the frame where Qt has it is not waited for longer.
  static constexpr std::chrono::seconds kMaxChanging{3};

 private:
  struct Seen {
    platform::ScreenRect rect;  // physical desktop pixels
    // The window manager frames it and may animate its coming and going (not a menu, a
    // tooltip or a window that bypasses it).
    bool managed = false;
    // Qt no longer shows it (hidden, minimised), but the screen still did at the last call.
    bool gone = false;
    // The window manager is done with its coming (or going), or was waited for long enough.
    bool settled = false;
    std::chrono::steady_clock::time_point changing_since;
    // The frame the window system had for it at the last look, while it was on its way.
    std::optional<platform::ScreenRect> last_frame;
  };
  OwnWindowPlaces placed_by_compositor();

  const QWidget& main_window_;
  // The windows of the last call, by their system handle.
  std::map<std::uintptr_t, Seen> last_;
  // The windows that stand there at the first call came before the watch.
  bool asked_before_ = false;
  // Wayland: the compositor that tells, once asked for; none where it does not.
  bool compositor_asked_ = false;
  std::unique_ptr<platform::CompositorWindows> compositor_;
  bool compositor_trouble_told_ = false;
};

}  // namespace qmrk::ui
