#include "ui/window_geometry.h"

#include <QWidget>
#include <stdexcept>

#include "app/geometry_text.h"

namespace qmrk::ui {

std::string geometry_text(const QWidget& window) {
  return format_geometry({window.width(), window.height(), window.x(), window.y()});
}

void apply_geometry_text(QWidget& window, const std::string& text) {
  const std::optional<GeometryText> parsed = parse_geometry(text);
  if (!parsed) throw std::invalid_argument("bad geometry specifier \"" + text + "\"");
  if (parsed->width && parsed->height) window.resize(*parsed->width, *parsed->height);
  if (parsed->x && parsed->y) window.move(*parsed->x, *parsed->y);
}

}  // namespace qmrk::ui
