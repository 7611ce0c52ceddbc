#pragma once

class QWidget;

namespace qmrk {

// Moves a built window, at its natural size, to the middle of the primary screen:
// x = screen width / 2 - width / 2, y = screen height / 2 - height / 2 (halves rounded down).
// The size is kept. The position is that of the window's frame, so a window not yet shown is
// placed exactly; a shown one as exactly as the window manager has told its frame.
void centre_on_screen(QWidget& window);

}  // namespace qmrk
