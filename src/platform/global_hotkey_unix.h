#pragma once

#include <memory>

#include "platform/global_hotkey.h"

// The two hotkey services of the Unix desktops; make_global_hotkeys picks one by the session.
namespace qmrk::platform {

std::unique_ptr<GlobalHotkeys> make_x11_global_hotkeys();
std::unique_ptr<GlobalHotkeys> make_wayland_global_hotkeys();

}  // namespace qmrk::platform
