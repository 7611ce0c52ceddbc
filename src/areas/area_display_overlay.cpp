#include "areas/area_display_overlay.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/area_text.h"
#include "core/log.h"

namespace qmrk {
namespace {

constexpr double kOpacity = 0.3;
constexpr int kOutlineWidth = 4;
constexpr int kIgnoredOutlineWidth = 2;
// The label sits this far right of and below the area's scaled top-left corner.
constexpr QPointF kLabelOffset(10, 20);
// The hatching of an ignored area: a line this wide every so many pixels, rising to the right.
constexpr int kHatchSpacing = 12;
constexpr int kHatchWidth = 2;

QPen area_outline(const QColor& color, int width) {
  QPen outline(color);
  outline.setWidth(width);
  outline.setJoinStyle(Qt::MiterJoin);
  return outline;
}

// Diagonal lines over a transparent ground: the screen below stays visible between them.
QBrush hatching(const QColor& color) {
  QImage tile(kHatchSpacing, kHatchSpacing, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, kHatchWidth));
  // Drawn past the tile's corners so that the lines of neighbouring tiles meet.
  for (const int shift : {-kHatchSpacing, 0, kHatchSpacing}) {
    painter.drawLine(QPointF(shift, kHatchSpacing), QPointF(shift + kHatchSpacing, 0));
  }
  painter.end();
  return QBrush(tile);
}

}  // namespace

AreaDisplayOverlay::AreaDisplayOverlay(QWidget* owner, ScreenLayout layout,
                                       const std::string& screenshot_area,
                                       const std::string& monitor_area,
                                       const std::vector<std::string>& ignore_areas,
                                       ClosedHandler on_closed)
    : OverlayWindow(owner), layout_(std::move(layout)), on_closed_(std::move(on_closed)) {
  setObjectName(QStringLiteral("area_display_overlay"));
  setAccessibleName(to_qstring(kCentreText));
  set_translucency(kOpacity);
  draw_area(screenshot_area, overlay_yellow(), "Screenshot Area");
  draw_area(monitor_area, overlay_yellow(), "Monitor Area");
  for (const std::string& ignored : ignore_areas) draw_ignored_area(ignored, overlay_yellow());
  // On every screen, where the user may be looking.
  for (const ScreenPlace& screen : screens()) {
    drawing_canvas().add_text({top_centre(screen.desktop), TextAnchor::center,
                               to_qstring(kCentreText), overlay_yellow(), overlay_font()});
  }
  present(Qt::WindowFullScreen);
}

std::optional<AreaRect> AreaDisplayOverlay::read_area(std::string_view area_str) {
  if (area_str.empty() || area_str == kAreaPlaceholder) return std::nullopt;
  try {
    return parse_area(area_str);
  } catch (const std::exception& error) {
    log_error(std::string("Error drawing area: ") + error.what());
    return std::nullopt;
  }
}

void AreaDisplayOverlay::draw_area(std::string_view area_str, const QColor& color,
                                   std::string_view label) {
  const std::optional<AreaRect> area = read_area(area_str);
  if (!area) return;
  const platform::ScreenRect physical = area_to_physical(*area, layout_);
  const QPointF corner1(physical.x1, physical.y1);
  drawing_canvas().add_rectangle(
      {corner1, QPointF(physical.x2, physical.y2), area_outline(color, kOutlineWidth)});
  // Widened: the difference of two stored integers need not fit in an int.
  const qlonglong width = qlonglong{area->x2} - area->x1;
  const qlonglong height = qlonglong{area->y2} - area->y1;
  const QString text = QStringLiteral("%1 (%2x%3)").arg(to_qstring(label)).arg(width).arg(height);
  const QFont font = overlay_font();
  const QFontMetricsF metrics(font);
  QPointF place = corner1 + kLabelOffset;
  // Anchored west: the point is the middle of the text's left edge.
  const auto text_rect = [&] {
    return QRectF(place.x(), place.y() - metrics.height() / 2, metrics.horizontalAdvance(text),
                  metrics.height());
  };
  const auto written_over = [&] {
    return std::any_of(label_places_.begin(), label_places_.end(),
                       [&](const QRectF& other) { return other.intersects(text_rect()); });
  };
  while (written_over()) place.ry() += metrics.lineSpacing();
  label_places_.push_back(text_rect());
  drawing_canvas().add_text({place, TextAnchor::west, text, color, font});
  redraw();
}

void AreaDisplayOverlay::draw_ignored_area(std::string_view area_str, const QColor& color) {
  const std::optional<AreaRect> area = read_area(area_str);
  if (!area) return;
  const platform::ScreenRect physical = area_to_physical(*area, layout_);
  drawing_canvas().add_rectangle({QPointF(physical.x1, physical.y1),
                                  QPointF(physical.x2, physical.y2),
                                  area_outline(color, kIgnoredOutlineWidth), hatching(color)});
  redraw();
}

void AreaDisplayOverlay::close_window() {
  if (dismiss() && on_closed_) on_closed_();
}

bool AreaDisplayOverlay::event(QEvent* event) {
  // Every key closes, Tab included, before Qt could take it for moving the focus.
  if (event->type() == QEvent::KeyPress) {
    close_window();
    return true;
  }
  return OverlayWindow::event(event);
}

void AreaDisplayOverlay::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) close_window();
}

void AreaDisplayOverlay::closeEvent(QCloseEvent* event) {
  event->accept();
  close_window();
}

}  // namespace qmrk
