/*
 * Picks the hotkey service on each call, testing for Wayland before falling back to X11.
 */
#include "platform/global_hotkey_unix.h"

#include "platform/desktop_session.h"

namespace qmrk::platform {

std::unique_ptr<GlobalHotkeys> make_global_hotkeys() {
  if (wayland_session()) return make_wayland_global_hotkeys();
  return make_x11_global_hotkeys();
}

}  // namespace qmrk::platform
