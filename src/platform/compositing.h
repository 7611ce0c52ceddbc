#pragma once

namespace qmrk::platform {

// Whether a compositing manager blends windows into the picture on the screen right now, so
// that a window's opacity is honoured. Without one a translucent window shows as opaque.
// Asked afresh at every call: a compositor may start or stop while the program runs. False
// when the display cannot be asked.
bool windows_are_composited();

}  // namespace qmrk::platform
