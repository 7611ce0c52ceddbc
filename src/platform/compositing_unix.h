#pragma once

namespace qmrk::platform {

// windows_are_composited() of an X11 desktop.
bool x11_windows_are_composited();

}  // namespace qmrk::platform
