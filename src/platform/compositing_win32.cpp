#include "platform/compositing.h"

namespace qmrk::platform {

// Since Windows 8 the desktop window manager composes every window and cannot be switched
// off, so a layered window's opacity is always honoured.
bool windows_are_composited() { return true; }

}  // namespace qmrk::platform
