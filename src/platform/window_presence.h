#pragma once

#include <cstdint>

namespace qmrk::platform {

// Whether a top-level window stands on the screen: it and whatever frame the window manager
// put around it are shown. `window` is the system's handle of the window (an X11 window id, a
// Win32 HWND). False when the display cannot be asked or does not know the window. Asked
// afresh at every call.
bool window_on_screen(std::uintptr_t window);

}  // namespace qmrk::platform
