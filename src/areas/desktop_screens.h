#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

#include "core/screen_layout.h"
#include "platform/screen_grab.h"

class QScreen;

namespace qmrk {

// One screen as the overlays cover it.
struct ScreenPlace {
  QScreen* screen = nullptr;
  // Where Qt has the screen, in its own coordinates.
  QRect qt_geometry;
  // Qt's coordinates are the grabber's divided by this: 1 unless QT_SCALE_FACTOR is set,
  // which Qt applies even with its high-DPI scaling switched off.
  qreal qt_scale = 1.0;
  // The screen in the display system's physical pixels, the coordinates the grabber uses.
  platform::ScreenRect native;
  // The same in physical desktop pixels: the primary screen's top-left corner is 0,0.
  platform::ScreenRect desktop;
};

// Every screen, the primary one first; empty when the system has none.
std::vector<ScreenPlace> screen_places();

// The physical desktop position of a position in Qt's screen coordinates, through the screen
// that holds it (the first place when none does). Exact while Qt works in physical pixels;
// under a Qt scale factor Qt has already rounded the position to its own coarser grid, and the
// result may be a physical pixel off.
QPoint desktop_position(const std::vector<ScreenPlace>& places, QPointF qt_position);

// The screens as the capture pass and the overlays convert areas with them: each screen with
// the scale that scale_of gives for its rectangle in the grabber's coordinates.
ScreenLayout desktop_layout(const std::function<double(const platform::ScreenRect&)>& scale_of);

// The screens as the program works with them: each one's display scale from the platform, or
// from display_scale where one is given (tests put in a fixed one). A scale that cannot be had
// is 1, with the line "Error getting screen scaling factor: " and why.
ScreenLayout program_screen_layout(
    const std::function<double(const platform::ScreenRect&)>& display_scale);

// program_screen_layout, built again only after Qt has reported a change of the screens (one
// added or removed, another primary, a new geometry or resolution): a watch asks for the layout
// ten times a second, and the screens change seldom. Needs the QGuiApplication.
class ScreenLayoutCache {
 public:
  explicit ScreenLayoutCache(std::function<double(const platform::ScreenRect&)> display_scale);
  ScreenLayoutCache(const ScreenLayoutCache&) = delete;
  ScreenLayoutCache& operator=(const ScreenLayoutCache&) = delete;

  const ScreenLayout& layout();

 private:
  void watch_screen(QScreen* screen);
  void forget() { layout_.reset(); }

  std::function<double(const platform::ScreenRect&)> display_scale_;
  // Owns the connections: they end with the cache.
  QObject receiver_;
  std::optional<ScreenLayout> layout_;
};

}  // namespace qmrk
