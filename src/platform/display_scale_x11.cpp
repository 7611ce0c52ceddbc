#include "platform/display_scale.h"

namespace qmrk::platform {

// Off Windows the program works in the display's physical pixels at a factor of one on every
// screen: the X server reports no logical DPI that applications are expected to honour.
double monitor_display_scale(const ScreenRect& /*screen*/) { return 1.0; }

void declare_dpi_awareness() {}

const char* toolkit_platform_option() { return ""; }

const char* headless_toolkit_platform() { return "offscreen"; }

}  // namespace qmrk::platform
