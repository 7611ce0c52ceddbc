#include "areas/area_display_overlay.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>
#include <exception>
#include <utility>

#include "core/area_text.h"
#include "core/log.h"

namespace qmrk {
namespace {

constexpr double kOpacity = 0.3;
constexpr int kOutlineWidth = 4;
// The label sits this far right of and below the area's scaled top-left corner.
constexpr QPointF kLabelOffset(10, 20);

QPen area_outline(const QColor& color) {
  QPen outline(color);
  outline.setWidth(kOutlineWidth);
  outline.setJoinStyle(Qt::MiterJoin);
  return outline;
}

}  // namespace

AreaDisplayOverlay::AreaDisplayOverlay(QWidget* owner, double scaling,
                                       const std::string& screenshot_area,
                                       const std::string& monitor_area, ClosedHandler on_closed)
    : OverlayWindow(owner), scaling_(scaling), on_closed_(std::move(on_closed)) {
  setObjectName(QStringLiteral("area_display_overlay"));
  setAccessibleName(to_qstring(kCentreText));
  set_translucency(kOpacity);
  draw_area(screenshot_area, overlay_yellow(), "Screenshot Area");
  draw_area(monitor_area, overlay_yellow(), "Monitor Area");
  drawing_canvas().add_text({QPointF(screen_size().width() / 2, 50), TextAnchor::center,
                             to_qstring(kCentreText), overlay_yellow(), overlay_font()});
  present(Qt::WindowFullScreen);
}

void AreaDisplayOverlay::draw_area(std::string_view area_str, const QColor& color,
                                   std::string_view label) {
  if (area_str.empty() || area_str == kAreaPlaceholder) return;
  AreaRect area;
  try {
    area = parse_area_exact(area_str);
  } catch (const std::exception& error) {
    print_line(std::string("Error drawing area: ") + error.what());
    return;
  }
  const QPointF corner1(logical_to_physical(area.x1, scaling_),
                        logical_to_physical(area.y1, scaling_));
  const QPointF corner2(logical_to_physical(area.x2, scaling_),
                        logical_to_physical(area.y2, scaling_));
  drawing_canvas().add_rectangle({corner1, corner2, area_outline(color)});
  // Widened: the difference of two stored integers need not fit in an int.
  const qlonglong width = qlonglong{area.x2} - area.x1;
  const qlonglong height = qlonglong{area.y2} - area.y1;
  const QString text = QStringLiteral("%1 (%2x%3)").arg(to_qstring(label)).arg(width).arg(height);
  drawing_canvas().add_text(
      {corner1 + kLabelOffset, TextAnchor::west, text, color, overlay_font()});
  update();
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
