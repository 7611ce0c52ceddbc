/*
 * Windows has no Wayland sessions, so the answer is constant.
 */
#include "platform/desktop_session.h"

namespace qmrk::platform {

bool wayland_session() { return false; }

}  // namespace qmrk::platform
