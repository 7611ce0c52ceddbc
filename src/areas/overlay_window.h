#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "areas/overlay_canvas.h"

namespace qmrk {

// A dimmed top-level window over the whole primary screen that paints an OverlayCanvas. The
// canvas, the positions handed to the handlers and the screen size are all in the screen's
// physical pixels, also when Qt scales its own coordinates (positions then to within a pixel).
class OverlayWindow : public QWidget {
 public:
  const OverlayCanvas& canvas() const { return canvas_; }
  // The primary screen's width and height in physical pixels.
  QSize screen_size() const { return screen_size_; }
  // Whether the overlay paints a still picture of the screen behind its drawing.
  bool shows_still_picture() const { return !still_picture_.isNull(); }

 protected:
  // owner (may be null) owns the overlay: it is destroyed with it at the latest.
  explicit OverlayWindow(QWidget* owner);

  OverlayCanvas& drawing_canvas() { return canvas_; }
  // Lets the screen show through the black overlay at the given opacity (0 clear, 1 black).
  // With a compositing manager the window itself is made translucent. Without one the window
  // system would show it opaque, so that the user works blind; the overlay then paints a
  // still picture of the screen taken now, dimmed as the translucent window would dim it,
  // and its drawing at full strength over it.
  // Called once, before present().
  void set_translucency(double opacity);
  // Converts a position in Qt's screen coordinates into physical screen pixels. Exact while
  // Qt works in physical pixels; under a Qt scale factor Qt has already rounded the position
  // to its own coarser grid, and the result may be a physical pixel off.
  QPoint physical_position(QPointF qt_screen_position) const;
  // Shows the overlay in the given window states, raises it and takes the keyboard focus.
  // Called once, after the window flags are set.
  void present(Qt::WindowStates states);
  // Hides the overlay and destroys it once control is back in the event loop, so that a
  // handler may call this and still finish its own work. Returns false when it was already
  // dismissed, so that an operation ending the overlay runs only once.
  bool dismiss();
  bool dismissed() const { return dismissed_; }

  void paintEvent(QPaintEvent* event) override;

 private:
  QRect qt_screen_geometry_;
  // Qt's coordinates are physical pixels divided by this; 1 unless QT_SCALE_FACTOR is set,
  // which Qt applies even with its high-DPI scaling switched off.
  qreal qt_scale_;
  QSize screen_size_;
  OverlayCanvas canvas_;
  // The screen as it was when the overlay opened, in physical pixels; null with a compositor.
  QImage still_picture_;
  double painted_opacity_ = 1.0;
  bool dismissed_ = false;
};

}  // namespace qmrk
