/*
 * Asks the X server whether a compositing manager is running, over a connection opened for this
 * one call and closed on return. It looks up the selection's atom for the default screen, then
 * that selection's owner; a failure at either step counts as no compositor.
 */
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/compositing_unix.h"

namespace qmrk::platform {

bool x11_windows_are_composited() {
  int screen_number = 0;
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(nullptr, &screen_number), &xcb_disconnect);
  // xcb_connect returns a connection object even when it fails, so this check, not a null check,
  // detects a missing display.
  if (xcb_connection_has_error(connection.get()) != 0) return false;
  // A compositing manager announces itself by owning the selection _NET_WM_CM_S<screen>.
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection.get(),
                            xcb_intern_atom(connection.get(), 0,
                                            static_cast<std::uint16_t>(name.size()), name.c_str()),
                            nullptr),
      &std::free);
  if (!atom) return false;
  const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection.get(),
                                    xcb_get_selection_owner(connection.get(), atom->atom), nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace qmrk::platform
