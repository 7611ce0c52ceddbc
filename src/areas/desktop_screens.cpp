#include "areas/desktop_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "core/log.h"
#include "platform/display_scale.h"

namespace qmrk {
namespace {

// On Wayland the desktop's coordinates are the compositor's logical pixels, which Qt uses as
// they are: its device pixel ratio there is the output's scale rounded up to a whole number
// (2 for 1.5), which the screen cast maps by itself from the stream's real size. Only a scale
// factor of Qt's own (QT_SCALE_FACTOR) stands between Qt's coordinates and the desktop's.
qreal qt_scale_of(QScreen* screen) {
  if (QGuiApplication::platformName() != QLatin1String("wayland"))
    return screen->devicePixelRatio();
  bool ok = false;
  const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  return ok && factor > 0 ? factor : 1.0;
}

int to_physical(qreal qt_value, qreal qt_scale) {
  return static_cast<int>(std::lround(qt_value * qt_scale));
}

ScreenPlace place_of(QScreen* screen) {
  ScreenPlace place;
  place.screen = screen;
  place.qt_geometry = screen->geometry();
  place.qt_scale = qt_scale_of(screen);
  // Qt keeps a screen's top-left corner in the system's pixels and divides only its size.
  const QPoint corner = place.qt_geometry.topLeft();
  place.native = {corner.x(), corner.y(),
                  corner.x() + to_physical(place.qt_geometry.width(), place.qt_scale),
                  corner.y() + to_physical(place.qt_geometry.height(), place.qt_scale)};
  return place;
}

}  // namespace

std::vector<ScreenPlace> screen_places() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return {};
  std::vector<ScreenPlace> places{place_of(primary)};
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) places.push_back(place_of(screen));
  }
  // Copied before the loop. With the primary at x 1920, a screen starting at 0 gets desktop x1
  // -1920, so negative values are normal.
  const int origin_x = places.front().native.x1;
  const int origin_y = places.front().native.y1;
  for (ScreenPlace& place : places) {
    place.desktop = {place.native.x1 - origin_x, place.native.y1 - origin_y,
                     place.native.x2 - origin_x, place.native.y2 - origin_y};
  }
  return places;
}

QPoint desktop_position(const std::vector<ScreenPlace>& places, QPointF qt_position) {
  if (places.empty()) return qt_position.toPoint();
  // A position on no screen is measured from the primary one.
  const ScreenPlace* holder = &places.front();
  for (const ScreenPlace& place : places) {
    if (QRectF(place.qt_geometry).contains(qt_position)) {
      holder = &place;
      break;
    }
  }
  // Only the distance from the corner is scaled: 100 Qt pixels in at 1.5 is 150 past the screen's
  // desktop corner.
  const QPointF beyond = qt_position - QPointF(holder->qt_geometry.topLeft());
  return {holder->desktop.x1 + to_physical(beyond.x(), holder->qt_scale),
          holder->desktop.y1 + to_physical(beyond.y(), holder->qt_scale)};
}

ScreenLayout desktop_layout(const std::function<double(const platform::ScreenRect&)>& scale_of) {
  const std::vector<ScreenPlace> places = screen_places();
  ScreenLayout layout;
  if (places.empty()) {
    layout.scale_without_screens = scale_of(platform::ScreenRect{});
    return layout;
  }
  for (const ScreenPlace& place : places) {
    layout.screens.push_back({place.desktop, scale_of(place.native)});
    layout.screen_names.push_back(place.screen->name().toStdString());
  }
  layout.grab_origin_x = places.front().native.x1;
  layout.grab_origin_y = places.front().native.y1;
  return layout;
}

ScreenLayout program_screen_layout(
    const std::function<double(const platform::ScreenRect&)>& display_scale) {
  return desktop_layout([&display_scale](const platform::ScreenRect& screen) {
    try {
      return display_scale ? display_scale(screen) : platform::monitor_display_scale(screen);
    } catch (const std::exception& error) {
      log_error(std::string("Error getting screen scaling factor: ") + error.what());
      // A failed lookup counts as unscaled for that screen alone; the others keep their own scale.
      return 1.0;
    }
  });
}

ScreenLayoutCache::ScreenLayoutCache(
    std::function<double(const platform::ScreenRect&)> display_scale)
    : display_scale_(std::move(display_scale)) {
  auto* application = qGuiApp;
  QObject::connect(application, &QGuiApplication::screenAdded, &receiver_, [this](QScreen* screen) {
    watch_screen(screen);
    forget();
  });
  QObject::connect(application, &QGuiApplication::screenRemoved, &receiver_, [this] { forget(); });
  QObject::connect(application, &QGuiApplication::primaryScreenChanged, &receiver_,
                   [this] { forget(); });
  for (QScreen* screen : QGuiApplication::screens()) watch_screen(screen);
}

void ScreenLayoutCache::watch_screen(QScreen* screen) {
  const auto on = [this, screen](auto signal) {
    QObject::connect(screen, signal, &receiver_, [this] { forget(); });
  };
  on(&QScreen::geometryChanged);
  on(&QScreen::physicalDotsPerInchChanged);
  on(&QScreen::logicalDotsPerInchChanged);
}

const ScreenLayout& ScreenLayoutCache::layout() {
  if (!layout_) layout_ = program_screen_layout(display_scale_);
  return *layout_;
}

}  // namespace qmrk
