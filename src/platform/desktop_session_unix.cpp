/*
 * Compares one environment variable exactly: unset, or "Wayland" with a capital, gives false.
 */
#include <cstdlib>
#include <cstring>

#include "platform/desktop_session.h"

namespace qmrk::platform {

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type != nullptr && std::strcmp(type, "wayland") == 0;
}

}  // namespace qmrk::platform
