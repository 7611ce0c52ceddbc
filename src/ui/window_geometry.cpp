#include "ui/window_geometry.h"

#include <QScreen>
#include <QWidget>
#include <stdexcept>

#include "core/geometry_text.h"

namespace qmrk::ui {

std::string geometry_text(const QWidget& window) {
  return format_geometry({window.width(), window.height(), window.x(), window.y()});
}

void apply_geometry_text(QWidget& window, const std::string& text) {
  const std::optional<GeometryText> parsed = parse_geometry(text);
  if (!parsed) throw std::invalid_argument("bad geometry specifier \"" + text + "\"");
  // A size far beyond all screens together (a hand-edited file) is no window anyone left
  // there: the toolkit would place it out of sight and give it a backing store of gigabytes.
  // Twice the desktop leaves room for a window that spans the screens with its frame beyond.
  const QScreen* screen = window.screen();
  const QSize largest =
      screen ? 2 * screen->virtualSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if ((parsed->width && *parsed->width > largest.width()) ||
      (parsed->height && *parsed->height > largest.height())) {
    throw std::invalid_argument("window size in \"" + text + "\" is larger than the screens");
  }
  if (parsed->width && parsed->height) window.resize(*parsed->width, *parsed->height);
  if (parsed->x && parsed->y) window.move(*parsed->x, *parsed->y);
}

}  // namespace qmrk::ui
