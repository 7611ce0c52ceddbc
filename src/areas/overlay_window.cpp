#include "areas/overlay_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/log.h"
#include "platform/compositing.h"
#include "platform/screen_grab.h"

namespace qmrk {

// The window over one screen other than the primary: paints its part of the lead's canvas
// and hands its input to the lead, so that a drag or a key works the same on every screen.
class OverlayPane final : public QWidget {
 public:
  OverlayPane(OverlayWindow& lead, std::size_t index)
      : QWidget(&lead, lead.windowFlags() | Qt::Window), lead_(lead), index_(index) {
    setObjectName(lead.objectName() + QStringLiteral("_screen_%1").arg(index));
    setAccessibleName(lead.accessibleName());
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // Mouse events carry their global position, which the lead reads.
        return QCoreApplication::sendEvent(&lead_, event);
      case QEvent::Close:
        // Closing any of the windows closes the overlay.
        event->ignore();
        lead_.close();
        return true;
      default:
        return QWidget::event(event);
    }
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    lead_.paint_screen(painter, index_);
  }

 private:
  OverlayWindow& lead_;
  std::size_t index_;
};

namespace {

std::vector<ScreenPlace> covered_screens() {
  std::vector<ScreenPlace> screens = screen_places();
  if (screens.empty()) throw std::runtime_error("there is no screen to cover with an overlay");
  return screens;
}

QImage to_qimage(const platform::RgbImage& image) {
  return QImage(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888)
      .copy();
}

QRect to_qrect(const platform::ScreenRect& rect) {
  return {rect.x1, rect.y1, rect.width(), rect.height()};
}

}  // namespace

QPointF top_centre(const platform::ScreenRect& screen) {
  return {static_cast<qreal>(screen.x1 + screen.width() / 2), static_cast<qreal>(screen.y1 + 50)};
}

OverlayWindow::OverlayWindow(QWidget* owner)
    : QWidget(owner, Qt::Window), screens_(covered_screens()) {
  setFocusPolicy(Qt::StrongFocus);
  ++alive_;
}

OverlayWindow::~OverlayWindow() { --alive_; }

QSize OverlayWindow::screen_size() const {
  const platform::ScreenRect& primary = screens_.front().desktop;
  return {primary.width(), primary.height()};
}

std::vector<QWidget*> OverlayWindow::screen_windows() const {
  std::vector<QWidget*> windows{const_cast<OverlayWindow*>(this)};
  windows.insert(windows.end(), panes_.begin(), panes_.end());
  return windows;
}

namespace {

OverlayWindow::StillPictureSource& still_picture_source() {
  static OverlayWindow::StillPictureSource source;
  return source;
}

}  // namespace

void OverlayWindow::set_still_picture_source(StillPictureSource source) {
  still_picture_source() = std::move(source);
}

bool OverlayWindow::shows_still_picture() const {
  return std::any_of(still_pictures_.begin(), still_pictures_.end(),
                     [](const QImage& picture) { return !picture.isNull(); });
}

QPoint OverlayWindow::physical_position(QPointF qt_screen_position) const {
  return desktop_position(screens_, qt_screen_position);
}

void OverlayWindow::redraw() {
  for (QWidget* window : screen_windows()) window->update();
}

void OverlayWindow::set_translucency(double opacity) {
  painted_opacity_ = opacity;
  if (platform::windows_are_composited()) {
    // Wayland has no opacity for a whole window: there the window is made of translucent
    // pixels, the black ground at the opacity and the drawing at full strength over it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
      translucent_ground_ = true;
      setAttribute(Qt::WA_TranslucentBackground);
      // A compositor may draw nothing below a full-screen window: where the program can see a
      // screen, the overlay shows its picture, as without a compositor.
      if (still_picture_source()) {
        std::vector<QImage> pictures;
        for (const ScreenPlace& screen : screens_) {
          pictures.push_back(to_qimage(still_picture_source()(screen.native)));
        }
        still_pictures_ = std::move(pictures);
      }
    } else {
      setWindowOpacity(opacity);
    }
    return;
  }
  try {
    const std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber();
    std::vector<QImage> pictures;
    for (const ScreenPlace& screen : screens_) {
      pictures.push_back(to_qimage(grabber->grab(screen.native)));
    }
    still_pictures_ = std::move(pictures);
  } catch (const std::exception& error) {
    // The overlay is then opaque black: still usable, only the screen does not show through.
    log_error(std::string("Error taking a picture of the screen for the overlay: ") + error.what());
  }
}

void OverlayWindow::present(Qt::WindowStates states) {
  for (std::size_t index = 1; index < screens_.size(); ++index) {
    panes_.push_back(new OverlayPane(*this, index));
  }
  const std::vector<QWidget*> windows = screen_windows();
  for (std::size_t index = 0; index < windows.size(); ++index) {
    QWidget& window = *windows[index];
    const ScreenPlace& screen = screens_[index];
    if (index > 0) {
      window.setWindowOpacity(windowOpacity());
      window.setAttribute(Qt::WA_TranslucentBackground, translucent_ground_);
    }
    window.setGeometry(screen.qt_geometry);
    window.setWindowState(states);
    // The overlay must stay on screen while the main window is minimised, and some systems
    // (Windows) hide a window owned by another together with its owner: the parent is kept
    // for the lifetime only. Done once the window flags are final, since changing them
    // recreates the native window.
    window.winId();  // creates the native window
    window.windowHandle()->setScreen(screen.screen);
    window.windowHandle()->setTransientParent(nullptr);
    window.show();
    window.raise();
  }
  // Not every window manager gives a new window the keyboard focus; without it Escape and
  // the other keys would not reach the overlay.
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
}

bool OverlayWindow::dismiss() {
  if (dismissed_) return false;
  dismissed_ = true;
  // The panes are windows of their own: hiding this one leaves them up.
  for (QWidget* window : screen_windows()) window->hide();
  deleteLater();
  return true;
}

void OverlayWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  paint_screen(painter, 0);
}

void OverlayWindow::paint_screen(QPainter& painter, std::size_t index) const {
  const ScreenPlace& screen = screens_[index];
  painter.scale(1.0 / screen.qt_scale, 1.0 / screen.qt_scale);
  // The canvas is in desktop pixels: this screen shows the part that lies on it.
  painter.translate(-screen.desktop.x1, -screen.desktop.y1);
  const QRect physical_rect = to_qrect(screen.desktop);
  const bool has_picture = index < still_pictures_.size() && !still_pictures_[index].isNull();
  if (translucent_ground_ && !has_picture) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(physical_rect, QColor(0, 0, 0, qRound(painted_opacity_ * 255)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  } else if (!has_picture) {
    painter.fillRect(physical_rect, Qt::black);
  } else {
    // The screen dimmed as the translucent black window would dim it. The drawing stays at
    // full strength, so that the outlines and texts read clearly over the picture, which may
    // have more pixels than the screen has logical ones (a scaled Wayland output).
    painter.drawImage(physical_rect, still_pictures_[index]);
    painter.setOpacity(painted_opacity_);
    painter.fillRect(physical_rect, Qt::black);
    painter.setOpacity(1.0);
  }
  canvas_.paint(painter);
}

}  // namespace qmrk
