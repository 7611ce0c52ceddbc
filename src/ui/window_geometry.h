#pragma once

#include <string>

class QWidget;

namespace qmrk::ui {

// The one place that turns a top-level window's geometry into the text WxH+X+Y and back:
// the size is the content area's, the offsets place the outer frame's top-left corner, as a
// window manager reports and accepts them, so a text applied reads back unchanged.
std::string geometry_text(const QWidget& window);

// Applies a full or partial text ("1024x768+10+20", "800x600", "+10+20"). Throws
// std::invalid_argument for a text that is not a geometry, or whose size is more than twice
// that of all screens together.
void apply_geometry_text(QWidget& window, const std::string& text);

}  // namespace qmrk::ui
