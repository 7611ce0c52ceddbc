#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

#include "areas/desktop_screens.h"
#include "areas/overlay_canvas.h"

namespace qmrk {

class OverlayPane;

// Where an overlay centres its text on a screen: half the screen's width across (rounded
// down), 50 pixels down.
QPointF top_centre(const platform::ScreenRect& screen);

// A dimmed full-screen overlay over every screen of the desktop, one window a screen, that
// paints one OverlayCanvas. This object is the window over the primary screen; it owns one
// more window (a pane) for each other screen, which paints its part of the canvas and hands
// its pointer and key events here. The canvas and the positions handed to the handlers are
// in physical desktop pixels (the primary screen's top-left corner is 0,0), also when Qt
// scales its own coordinates (positions then to within a pixel).
class OverlayWindow : public QWidget {
 public:
  ~OverlayWindow() override;
  // How many overlays exist now: a watch asks ten times a second whether one is open.
  static int alive() { return alive_; }
  const OverlayCanvas& canvas() const { return canvas_; }
  // The primary screen's width and height in physical pixels.
  QSize screen_size() const;
  // The screens the overlay covers, the primary first.
  const std::vector<ScreenPlace>& screens() const { return screens_; }
  // The windows over the screens, in the order of screens(): this one first.
  std::vector<QWidget*> screen_windows() const;
  // Whether the overlay paints a still picture of a screen behind its drawing.
  bool shows_still_picture() const;

  // A picture of a screen (its rectangle in the grabber's coordinates) through the program's
  // own access to the screen, for a desktop that composes windows but may draw nothing below a
  // full-screen one (sway): an empty image where it has none (no screen cast open, a screen
  // the desktop does not share). Set once by the program; unset, overlays show no picture.
  using StillPictureSource = std::function<platform::RgbImage(const platform::ScreenRect&)>;
  static void set_still_picture_source(StillPictureSource source);

 protected:
  // owner (may be null) owns the overlay: it is destroyed with it at the latest.
  explicit OverlayWindow(QWidget* owner);

  OverlayCanvas& drawing_canvas() { return canvas_; }
  // Paints the canvas anew on every screen.
  void redraw();
  // Lets the screens show through the black overlay at the given opacity (0 clear, 1 black).
  // With a compositing manager the windows themselves are made translucent (on Wayland their
  // black ground, the drawing staying at full strength). Without one the
  // window system would show them opaque, so that the user works blind; the overlay then
  // paints a still picture of each screen taken now, dimmed as the translucent window would
  // dim it, and its drawing at full strength over it.
  // Called once, before present().
  void set_translucency(double opacity);
  // Converts a position in Qt's screen coordinates into physical desktop pixels.
  QPoint physical_position(QPointF qt_screen_position) const;
  // Shows the overlay's windows in the given window states, each full-screen on its screen
  // with this window's flags, raises them and gives this one the keyboard focus. Called
  // once, after the window flags are set.
  void present(Qt::WindowStates states);
  // Hides the overlay and destroys it once control is back in the event loop, so that a
  // handler may call this and still finish its own work. Returns false when it was already
  // dismissed, so that an operation ending the overlay runs only once.
  bool dismiss();
  bool dismissed() const { return dismissed_; }

  void paintEvent(QPaintEvent* event) override;

 private:
  static inline int alive_ = 0;
  friend class OverlayPane;
  void paint_screen(QPainter& painter, std::size_t index) const;

  std::vector<ScreenPlace> screens_;
  // The panes over the screens after the first, in their order.
  std::vector<OverlayPane*> panes_;
  OverlayCanvas canvas_;
  // Each screen as it was when the overlay opened, in physical pixels, in the order of
  // screens_; empty with a compositor, except on Wayland where the still picture source has
  // some (a null image for a screen it has none of).
  std::vector<QImage> still_pictures_;
  double painted_opacity_ = 1.0;
  // The black ground is painted translucent (where the window system has no window opacity).
  bool translucent_ground_ = false;
  bool dismissed_ = false;
};

}  // namespace qmrk
