#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/screen_grab.h"

class QWidget;

namespace qmrk::ui {

// Where the program's own windows stand, frames included, in physical desktop pixels: the main
// window and every window it owns (dialogs, overlays, menus, tooltips), any other dialog, and
// the notices the tray draws itself where the desktop has no notification service. Other
// top-level windows of the process are not the program's.
class OwnWindows {
 public:
  explicit OwnWindows(const QWidget& main_window) : main_window_(main_window) {}

  // The windows shown and not minimised, and those that Qt already takes as minimised or
  // hidden while the window manager still shows them (a minimise animates the frame away), at
  // the place they were last seen. Nothing where Qt cannot know where its windows stand (a
  // Wayland client).
  std::vector<platform::ScreenRect> rects();

 private:
  const QWidget& main_window_;
  // The windows of the last call, by their system handle.
  std::map<std::uintptr_t, platform::ScreenRect> last_;
};

}  // namespace qmrk::ui
