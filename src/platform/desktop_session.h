#pragma once

namespace qmrk::platform {

// Whether the program runs on a Wayland desktop (XDG_SESSION_TYPE is "wayland", or it is not
// "x11" and WAYLAND_DISPLAY names a display: a compositor started from a console), also when
// the program itself talks X11 through XWayland: the screen and the keyboard are then the
// desktop's to share through its portal, and X11 sees neither.
bool wayland_session();

}  // namespace qmrk::platform
