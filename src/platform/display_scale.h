#pragma once

#include "platform/screen_grab.h"

namespace qmrk::platform {

// The display scale of the screen (monitor) that holds most of `screen`, a rectangle in the
// grabber's coordinates: its logical dots per inch divided by 96, 1.5 on a Windows monitor at
// 150 %. Where the system has one scale for all screens, that one. Asked afresh at every
// call; never cached. Throws std::runtime_error when the system cannot tell; the caller falls
// back to 1.0.
double monitor_display_scale(const ScreenRect& screen);

// Declares the process aware of each monitor's DPI, so that coordinates and grabs are
// physical pixels on every monitor, whatever its scale. The toolkit, given
// toolkit_platform_option(), declares the same when it builds its application object; this
// then finds the awareness in place. Throws std::runtime_error with the system's reason on
// failure. A no-op where the system has no such notion.
void declare_dpi_awareness();

// The toolkit's platform option that makes it declare the same awareness
// ("windows:dpiawareness=2"), or empty where there is none.
const char* toolkit_platform_option();

// The toolkit's platform for work that draws but shows nothing (a PDF written from the command
// line), which needs no display: "offscreen" where the windowing system may be absent.
const char* headless_toolkit_platform();

}  // namespace qmrk::platform
