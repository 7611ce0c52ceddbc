#include "areas/selection_overlay.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/area_text.h"

namespace qmrk {
namespace {

constexpr double kOpacity = 0.1;
constexpr int kOutlineWidth = 24;
constexpr int kGuideWidth = 2;
// Drawn and left out, in pixels; Qt counts dash lengths in pen widths.
constexpr double kDashLength = 20.0;
// A selection must be at least this many physical pixels wide and high.
constexpr int kSmallestSide = 2;

QPen selection_outline() {
  QPen outline(overlay_yellow());
  outline.setWidth(kOutlineWidth);
  // Square caps would lengthen every dash by the pen width and close the gaps.
  outline.setCapStyle(Qt::FlatCap);
  outline.setJoinStyle(Qt::MiterJoin);
  outline.setDashPattern({kDashLength / kOutlineWidth, kDashLength / kOutlineWidth});
  return outline;
}

QPen guide_outline() {
  QPen outline(overlay_yellow());
  outline.setWidth(kGuideWidth);
  outline.setJoinStyle(Qt::MiterJoin);
  return outline;
}

}  // namespace

SelectionOverlay::SelectionOverlay(QWidget* owner, std::string area_type, ScreenLayout layout,
                                   SelectedHandler on_selected, FinishedHandler on_finished,
                                   const std::vector<platform::ScreenRect>& guides)
    : OverlayWindow(owner),
      area_type_(std::move(area_type)),
      layout_(std::move(layout)),
      on_selected_(std::move(on_selected)),
      on_finished_(std::move(on_finished)) {
  setObjectName(QStringLiteral("selection_overlay"));
  setAccessibleName(to_qstring(kInstruction));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  set_translucency(kOpacity);
  for (const platform::ScreenRect& guide : guides) {
    drawing_canvas().add_rectangle(
        {QPointF(guide.x1, guide.y1), QPointF(guide.x2, guide.y2), guide_outline()});
  }
  // On every screen, where the user may be looking.
  for (const ScreenPlace& screen : screens()) {
    drawing_canvas().add_text({top_centre(screen.desktop), TextAnchor::center,
                               to_qstring(kInstruction), Qt::white, overlay_font()});
  }
  present(Qt::WindowMaximized | Qt::WindowFullScreen);
}

void SelectionOverlay::on_mouse_down(QPoint screen_position) {
  if (dismissed()) return;
  start_ = screen_position;
  selecting_ = true;
  if (selection_rect_) drawing_canvas().remove(*selection_rect_);
  selection_rect_ = drawing_canvas().add_rectangle({start_, start_, selection_outline()});
  redraw();
}

void SelectionOverlay::on_mouse_move(QPoint screen_position) {
  if (!selecting_ || !selection_rect_) return;
  drawing_canvas().set_corners(*selection_rect_, start_, screen_position);
  const int width = std::abs(screen_position.x() - start_.x());
  const int height = std::abs(screen_position.y() - start_.y());
  drawing_canvas().remove_tagged(kDimensionTag);
  const QPointF midpoint = (QPointF(start_) + QPointF(screen_position)) / 2.0;
  drawing_canvas().add_text(
      {midpoint, TextAnchor::center, QStringLiteral("%1 x %2").arg(width).arg(height), Qt::white,
       overlay_font()},
      std::string(kDimensionTag));
  redraw();
}

void SelectionOverlay::on_mouse_up(QPoint screen_position) {
  if (!selecting_) return;
  end_ = screen_position;
  selecting_ = false;
  // A click, or a drag of a pixel, is no area: the old one is kept, as after Escape.
  if (std::abs(end_.x() - start_.x()) < kSmallestSide ||
      std::abs(end_.y() - start_.y()) < kSmallestSide) {
    finish();
    return;
  }
  const platform::ScreenRect drawn{std::min(start_.x(), end_.x()), std::min(start_.y(), end_.y()),
                                   std::max(start_.x(), end_.x()), std::max(start_.y(), end_.y())};
  if (on_selected_) on_selected_(format_area(physical_to_area(drawn, layout_)));
  finish();
}

void SelectionOverlay::on_escape() { finish(); }

void SelectionOverlay::finish() {
  selecting_ = false;
  if (dismiss() && on_finished_) on_finished_();
}

void SelectionOverlay::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) on_mouse_down(physical_position(event->globalPosition()));
}

void SelectionOverlay::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) on_mouse_move(physical_position(event->globalPosition()));
}

void SelectionOverlay::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) on_mouse_up(physical_position(event->globalPosition()));
}

void SelectionOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    on_escape();
  } else {
    OverlayWindow::keyPressEvent(event);
  }
}

void SelectionOverlay::closeEvent(QCloseEvent* event) {
  // Closed by the window manager: the user is left with no overlay, as after Escape.
  event->accept();
  on_escape();
}

}  // namespace qmrk
