/*
 * Picks the grabber by session type; just the Wayland one is given the caller's access details.
 */
#include "platform/screen_grab_unix.h"

#include "platform/desktop_session.h"

namespace qmrk::platform {

std::unique_ptr<ScreenGrabber> make_screen_grabber(const ScreenAccess& access) {
  if (wayland_session()) return make_wayland_screen_grabber(access);
  return make_x11_screen_grabber();
}

}  // namespace qmrk::platform
