#pragma once

#include <memory>

#include "platform/desktop_windows.h"

namespace qmrk::platform {

// make_desktop_windows() of an X11 desktop.
std::unique_ptr<DesktopWindows> make_x11_desktop_windows();

}  // namespace qmrk::platform
