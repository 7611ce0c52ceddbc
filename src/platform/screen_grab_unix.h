#pragma once

#include <memory>

#include "platform/screen_grab.h"

// The two grabbers of the Unix desktops; make_screen_grabber picks one by the session.
namespace qmrk::platform {

std::unique_ptr<ScreenGrabber> make_x11_screen_grabber();
std::unique_ptr<ScreenGrabber> make_wayland_screen_grabber(const ScreenAccess& access);

}  // namespace qmrk::platform
