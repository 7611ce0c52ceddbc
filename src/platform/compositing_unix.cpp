#include "platform/compositing_unix.h"

#include "platform/compositing.h"
#include "platform/desktop_session.h"

namespace qmrk::platform {

// A Wayland compositor blends every window into the picture, those that reach it through
// XWayland too.
bool windows_are_composited() { return wayland_session() || x11_windows_are_composited(); }

}  // namespace qmrk::platform
