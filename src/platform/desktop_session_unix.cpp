#include <cstdlib>
#include <cstring>

#include "platform/desktop_session.h"

namespace qmrk::platform {

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type != nullptr && std::strcmp(type, "wayland") == 0) return true;
  if (type != nullptr && std::strcmp(type, "x11") == 0) return false;
  // A compositor started from a console (sway from a tty login) leaves the session's type
  // "tty", or none: its display says what the desktop is.
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && display[0] != '\0';
}

}  // namespace qmrk::platform
