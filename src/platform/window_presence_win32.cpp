#include <windows.h>

#include "platform/window_presence.h"

namespace qmrk::platform {

bool window_on_screen(std::uintptr_t window) {
  // The system draws the frame itself: a hidden window has neither.
  return IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE;
}

std::optional<ScreenRect> window_frame_on_screen(std::uintptr_t window) {
  const auto handle = reinterpret_cast<HWND>(window);
  RECT rect{};
  // A minimised window keeps being "visible", somewhere far off the screen.
  if (IsWindowVisible(handle) == FALSE || IsIconic(handle) != FALSE ||
      GetWindowRect(handle, &rect) == FALSE) {
    return std::nullopt;
  }
  return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace qmrk::platform
