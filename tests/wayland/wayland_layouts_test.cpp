// Single shots through the screen cast on the layouts of a desktop with two outputs (the
// private headless one of wayland-session, QMRK_WAYLAND_OUTPUTS, with QMRK_WAYLAND_SHARED the
// shared one): two of the same size, one scaled by the compositor (1.25, 1.5, 2), one left of
// the primary. Each saved file is held against grim's picture of the same area of the desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "areas/desktop_screens.h"
#include "capture/capture_engine.h"
#include "capture/saved_files.h"
#include "platform/screen_grab.h"
#include "support/event_wait.h"
#include "support/manual_time.h"
#include "wayland/grim_area.h"

namespace qmrk {
namespace {

namespace fs = std::filesystem;
using platform::ScreenRect;

// Cells of 40 logical pixels, each of its own colour, so that a grab of the wrong region or at
// the wrong scale cannot match. `seed` tells the outputs apart.
class PatternBackdrop : public QWidget {
 public:
  PatternBackdrop(QScreen* screen, int seed) : seed_(seed) {
    setGeometry(screen->geometry());
    winId();
    windowHandle()->setScreen(screen);
    showFullScreen();
  }
  bool painted() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    for (int x = 0; x < width(); x += 40) {
      for (int y = 0; y < height(); y += 40) {
        const int i = x / 40;
        const int j = y / 40;
        painter.fillRect(QRect(x, y, 40, 40),
                         QColor((i * 37 + seed_ * 101) % 256, (j * 53 + seed_ * 67) % 256,
                                ((i + j) * 29 + seed_ * 13) % 256));
      }
    }
    painted_ = true;
  }

 private:
  int seed_;
  bool painted_ = false;
};

using testing::differing_pixels;
using testing::grim_area;

std::string area_text(const QRect& area) {
  return std::to_string(area.x()) + "," + std::to_string(area.y()) + "," +
         std::to_string(area.x() + area.width()) + "," + std::to_string(area.y() + area.height());
}

class WaylandLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the desktop has no second output";
    const QString shared_name = QString::fromLocal8Bit(std::getenv("QMRK_WAYLAND_SHARED"));
    for (QScreen* screen : QGuiApplication::screens()) {
      (screen->name() == shared_name ? shared_ : other_) = screen;
    }
    ASSERT_NE(shared_, nullptr);
    ASSERT_NE(other_, nullptr);
    primary_origin_ = QGuiApplication::primaryScreen()->geometry().topLeft();
    layout_ = desktop_layout([](const ScreenRect&) { return 1.0; });
  }

  // The program's access: the screens in the grabber's coordinates, with their names.
  platform::ScreenAccess access(QWidget& painting, bool with_names) const {
    platform::ScreenAccess access;
    access.while_waiting = [&painting] {
      painting.update();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (const DesktopScreen& screen : layout_.screens) {
      access.screens.push_back(to_grab_coordinates(screen.rect, layout_));
    }
    if (with_names) access.screen_names = layout_.screen_names;
    return access;
  }

  // An area of the program (desktop coordinates: the primary output's corner is 0,0) from
  // a rectangle in the compositor's.
  QRect program_area(const QRect& on_compositor) const {
    return on_compositor.translated(-primary_origin_);
  }

  QScreen* shared_ = nullptr;
  QScreen* other_ = nullptr;
  QPoint primary_origin_;
  ScreenLayout layout_;
};

TEST_F(WaylandLayouts, TheDesktopsCoordinatesAreTheCompositorsLogicalPixels) {
  // Qt rounds a scale of 1.5 up to a device pixel ratio of 2; the areas and the overlays
  // work in the compositor's logical pixels all the same.
  const std::vector<ScreenPlace> places = screen_places();
  ASSERT_EQ(places.size(), 2u);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const QRect g = places[i].screen->geometry().translated(-primary_origin_);
    EXPECT_EQ(layout_.screens[i].rect,
              (ScreenRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1}))
        << places[i].screen->name().toStdString();
    EXPECT_EQ(layout_.screen_names[i], places[i].screen->name().toStdString());
  }
  // A drag from 100,50 on the shared output stores 100,50 from its corner, whatever its scale.
  const QPoint corner = shared_->geometry().topLeft();
  EXPECT_EQ(desktop_position(places, QPointF(corner + QPoint(100, 50))),
            corner - primary_origin_ + QPoint(100, 50));
}

TEST_F(WaylandLayouts, ASingleShotOnTheSharedOutputHoldsGrimsPixelsOfTheArea) {
  PatternBackdrop shared(shared_, 1);
  PatternBackdrop other(other_, 2);
  ASSERT_TRUE(testing::wait_until([&] { return shared.painted() && other.painted(); }));
  const std::unique_ptr<platform::ScreenGrabber> grabber =
      platform::make_screen_grabber(access(shared, true));
  testing::ManualClock clock;
  capture::CaptureEngine engine(clock.seconds());
  testing::ScratchFolder scratch;

  // An area whose corner falls on a whole stream pixel at each scale (48 x 1.25 = 60): where
  // it falls inside one (50 x 1.25 = 62.5) grim blends the two rows it lies between, while the
  // grab takes the stream's pixels as they are, from the row the corner falls in.
  const QRect on_compositor(shared_->geometry().topLeft() + QPoint(100, 48), QSize(400, 300));
  const double scale = std::atof(std::getenv("QMRK_WAYLAND_SHARED_SCALE"));
  long differing = -2;
  platform::RgbImage saved;
  QImage reference;
  // The compositor composes the backdrop in its own time: until grim shows it whole.
  ASSERT_TRUE(testing::wait_until([&] {
    shared.update();
    QCoreApplication::processEvents();
    const fs::path file = engine.take_single_shot(area_text(program_area(on_compositor)),
                                                  scratch.path(), layout_, *grabber, clock);
    saved = testing::decode_png(file);
    fs::remove(file);
    reference = grim_area(on_compositor);
    differing = differing_pixels(saved, reference);
    return differing == 0;
  })) << "saved "
      << saved.width << "x" << saved.height << ", grim " << reference.width() << "x"
      << reference.height() << ", " << differing << " pixels differ";
  // At the compositor's scale: 400 logical pixels are 600 stream pixels at 1.5.
  EXPECT_EQ(saved.width, static_cast<int>(400 * scale));
  EXPECT_EQ(saved.height, static_cast<int>(300 * scale));
  std::cout << "shared output at scale " << scale << ": " << saved.width << "x" << saved.height
            << " saved, 0 of " << long(saved.width) * saved.height << " pixels differ from grim -g"
            << std::endl;

  // An area on the output that is not shared is refused, naming the one that is.
  const QRect elsewhere(other_->geometry().topLeft() + QPoint(10, 10), QSize(40, 40));
  // In the grabber's coordinates, the compositor's.
  const QRect g = shared_->geometry();
  try {
    engine.take_single_shot(area_text(program_area(elsewhere)), scratch.path(), layout_, *grabber,
                            clock);
    ADD_FAILURE() << "an area on the output not shared was saved";
  } catch (const std::runtime_error& error) {
    std::string place = std::to_string(g.width()) + "x" + std::to_string(g.height());
    if (g.topLeft() != QPoint(0, 0)) {
      place += "+" + std::to_string(g.left()) + "+" + std::to_string(g.top());
    }
    EXPECT_NE(std::string(error.what()).find(place), std::string::npos)
        << error.what() << " (the shared output is at " << place << ")";
  }

  // A watch of the other output that saves the shared one: no choice of the one shared screen
  // holds both, so the pass says so before it grabs, and no grant is forgotten.
  const std::string watched = area_text(program_area(elsewhere));
  const std::string saved_area = area_text(program_area(on_compositor));
  capture::CaptureRequest request;
  request.monitor_area = watched;
  request.screenshot_area = saved_area;
  request.save_folder = scratch.path();
  request.layout = layout_;
  try {
    engine.perform_capture(request, *grabber, clock);
    ADD_FAILURE() << "a watch of two screens ran";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("this desktop shares one screen at a time"),
              std::string::npos)
        << error.what();
    EXPECT_EQ(dynamic_cast<const platform::ScreenNotShared*>(&error), nullptr) << error.what();
  }
}

// Where the outputs have one shape, only the output's name tells which is shared: without the
// names no grab is made, rather than one of the wrong output.
TEST_F(WaylandLayouts, WithoutTheOutputsNamesTwoOfOneShapeAreRefused) {
  PatternBackdrop shared(shared_, 1);
  const std::unique_ptr<platform::ScreenGrabber> grabber =
      platform::make_screen_grabber(access(shared, false));
  const QRect g = shared_->geometry().translated(-primary_origin_);
  const QRect o = other_->geometry();
  const bool one_shape =
      std::abs(long(g.width()) * o.height() - long(g.height()) * o.width()) < g.width();
  const ScreenRect area = to_grab_coordinates(
      ScreenRect{g.left() + 10, g.top() + 10, g.left() + 50, g.top() + 50}, layout_);
  if (!one_shape) {
    EXPECT_EQ(grabber->grab(area).width, 40);  // the layouts of two shapes are at scale 1
    return;
  }
  try {
    grabber->grab(area);
    ADD_FAILURE() << "a grab was made of an output that cannot be told from another";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot tell which screen the desktop shares"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace qmrk
