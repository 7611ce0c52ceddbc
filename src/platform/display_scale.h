#pragma once

namespace qmrk::platform {

// The system's logical dots per inch divided by 96: 1.5 on a Windows desktop at 150 %.
// Asked afresh at every call; never cached. Throws std::runtime_error when the system
// cannot tell; the caller falls back to 1.0.
double system_display_scale();

// Declares the process system-DPI-aware, so that coordinates and grabs are physical pixels.
// Must run before the GUI toolkit creates its application object. Throws std::runtime_error
// with the system's reason on failure. A no-op where the system has no such notion.
void declare_system_dpi_awareness();

// The toolkit's platform option that keeps it from making the process per-monitor aware on
// its own ("windows:dpiawareness=1"), or empty where there is none.
const char* toolkit_platform_option();

}  // namespace qmrk::platform
