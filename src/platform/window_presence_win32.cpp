#include <windows.h>

#include "platform/window_presence.h"

namespace qmrk::platform {

bool window_on_screen(std::uintptr_t window) {
  // The system draws the frame itself: a hidden window has neither.
  return IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE;
}

}  // namespace qmrk::platform
