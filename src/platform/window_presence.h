#pragma once

#include <cstdint>
#include <optional>

#include "platform/screen_grab.h"

namespace qmrk::platform {

// Whether a top-level window stands on the screen: it and whatever frame the window manager
// put around it are shown. `window` is the system's handle of the window (an X11 window id, a
// Win32 HWND). False when the display cannot be asked or does not know the window. Asked
// afresh at every call.
bool window_on_screen(std::uintptr_t window);

// Where a top-level window stands on the screen with its frame, in the display system's
// coordinates (the X root window's, the Windows virtual screen's): the rectangle of the frame
// the window manager put around it, as it is now (a window manager that animates a window's
// coming or going moves and resizes the frame meanwhile). None when the window is not on the
// screen or the display cannot be asked. Asked afresh at every call.
std::optional<ScreenRect> window_frame_on_screen(std::uintptr_t window);

}  // namespace qmrk::platform
