#include "areas/overlay_window.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <stdexcept>

#include "platform/compositing.h"

namespace qmrk {
namespace {

QScreen& primary_screen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) throw std::runtime_error("there is no screen to cover with an overlay");
  return *screen;
}

int to_physical(qreal qt_value, qreal qt_scale) {
  return static_cast<int>(std::lround(qt_value * qt_scale));
}

}  // namespace

OverlayWindow::OverlayWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      qt_screen_geometry_(primary_screen().geometry()),
      qt_scale_(primary_screen().devicePixelRatio()),
      screen_size_(to_physical(qt_screen_geometry_.width(), qt_scale_),
                   to_physical(qt_screen_geometry_.height(), qt_scale_)) {
  setFocusPolicy(Qt::StrongFocus);
}

QPoint OverlayWindow::physical_position(QPointF qt_screen_position) const {
  return {to_physical(qt_screen_position.x(), qt_scale_),
          to_physical(qt_screen_position.y(), qt_scale_)};
}

void OverlayWindow::set_translucency(double opacity) {
  if (platform::windows_are_composited()) {
    setWindowOpacity(opacity);
    return;
  }
  QScreen& screen = primary_screen();
  still_picture_ = screen
                       .grabWindow(0, qt_screen_geometry_.x(), qt_screen_geometry_.y(),
                                   qt_screen_geometry_.width(), qt_screen_geometry_.height())
                       .toImage();
  // Painted in physical pixels, one image pixel to one screen pixel.
  still_picture_.setDevicePixelRatio(1.0);
  painted_opacity_ = opacity;
}

void OverlayWindow::present(Qt::WindowStates states) {
  setGeometry(qt_screen_geometry_);
  setWindowState(states);
  // The overlay must stay on screen while the main window is minimised, and some systems
  // (Windows) hide a window owned by another together with its owner: the parent is kept
  // for the lifetime only. Done once the window flags are final, since changing them
  // recreates the native window.
  create();
  windowHandle()->setTransientParent(nullptr);
  show();
  raise();
  // Not every window manager gives a new window the keyboard focus; without it Escape and
  // the other keys would not reach the overlay.
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
}

bool OverlayWindow::dismiss() {
  if (dismissed_) return false;
  dismissed_ = true;
  hide();
  deleteLater();
  return true;
}

void OverlayWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.scale(1.0 / qt_scale_, 1.0 / qt_scale_);
  const QRect physical_rect(QPoint(0, 0), screen_size_);
  if (still_picture_.isNull()) {
    painter.fillRect(physical_rect, Qt::black);
  } else {
    // The screen dimmed as the translucent black window would dim it. The drawing stays at
    // full strength, so that the outlines and texts read clearly over the picture.
    painter.drawImage(QPoint(0, 0), still_picture_);
    painter.setOpacity(painted_opacity_);
    painter.fillRect(physical_rect, Qt::black);
    painter.setOpacity(1.0);
  }
  canvas_.paint(painter);
}

}  // namespace qmrk
