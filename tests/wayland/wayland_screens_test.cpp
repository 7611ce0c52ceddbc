// The overlays and the grabs on a Wayland desktop of two outputs of different sizes (the
// private headless one of wayland-session, with the second output shared): one full-screen
// overlay window on each output, areas in the desktop's coordinates, grabs of the shared
// output only. The desktop has no pointer to drive, so drags go to the overlay's handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "areas/area_display_overlay.h"
#include "areas/selection_overlay.h"
#include "platform/screen_grab.h"
#include "support/event_wait.h"

namespace qmrk {
namespace {

namespace fs = std::filesystem;
using platform::ScreenRect;

ScreenLayout at_scale_one() {
  return desktop_layout([](const ScreenRect&) { return 1.0; });
}

// A picture of every output, side by side as the desktop has them (grim), kept in
// QMRK_SHOT_DIR when that is set.
QImage screenshot(const std::string& name) {
  const char* dir = std::getenv("QMRK_SHOT_DIR");
  const fs::path folder = dir != nullptr ? fs::path(dir) : fs::temp_directory_path();
  fs::create_directories(folder);
  const QString path = QString::fromStdString((folder / ("wayland-" + name + ".png")).string());
  QProcess grim;
  grim.start("grim", {path});
  EXPECT_TRUE(grim.waitForFinished(static_cast<int>(testing::kEventPatience.count())) &&
              grim.exitCode() == 0)
      << grim.readAllStandardError().toStdString();
  return QImage(path);
}

int count(const QImage& image, const QRect& region, bool (*test)(QRgb)) {
  int found = 0;
  const QRect inside = region & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) found += test(image.pixel(x, y)) ? 1 : 0;
  }
  return found;
}

bool white(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool yellow(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80; }

// A window of one colour, full-screen on one output.
class Backdrop : public QWidget {
 public:
  Backdrop(QScreen* screen, const QColor& colour) : colour_(colour) {
    setGeometry(screen->geometry());
    winId();
    windowHandle()->setScreen(screen);
    showFullScreen();
  }
  bool painted() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter(this).fillRect(rect(), colour_);
    painted_ = true;
  }

 private:
  QColor colour_;
  bool painted_ = false;
};

class WaylandScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the desktop has no second output";
    primary_ = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen != primary_) second_ = screen;
    }
  }

  // Every window of the overlay shown, full-screen on its own output and painted there.
  static bool shown_on_every_output(const OverlayWindow& overlay) {
    const std::vector<QWidget*> windows = overlay.screen_windows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      QWindow* window = windows[i]->windowHandle();
      if (window == nullptr || !window->isExposed() || !windows[i]->isFullScreen() ||
          window->screen() != overlay.screens()[i].screen) {
        return false;
      }
    }
    return true;
  }

  QScreen* primary_ = nullptr;
  QScreen* second_ = nullptr;
};

TEST_F(WaylandScreens, TheSelectionPutsAWindowOnEveryOutputAndStoresDesktopCoordinates) {
  std::vector<std::string> selected;
  QPointer<SelectionOverlay> overlay = new SelectionOverlay(
      nullptr, "monitor", at_scale_one(),
      [&](std::string area) { selected.push_back(std::move(area)); }, [] {});
  ASSERT_EQ(overlay->screen_windows().size(), 2u);
  ASSERT_TRUE(testing::wait_until([&] { return shown_on_every_output(*overlay); }))
      << "the overlay is not full-screen on both outputs";
  // The keys reach the overlay (the desktop gives the focus to one of its windows).
  EXPECT_TRUE(testing::wait_until([&] {
    return overlay->windowHandle()->isActive() ||
           overlay->screen_windows()[1]->windowHandle()->isActive();
  }));
  EXPECT_FALSE(overlay->shows_still_picture()) << "the compositor blends the overlay";

  // The instruction on both outputs.
  QImage shot;
  const auto instruction_on = [&](QScreen* screen) {
    const QRect g = screen->geometry();
    return count(shot, QRect(g.left() + g.width() / 2 - 250, g.top() + 40, 500, 20), white) > 200;
  };
  ASSERT_TRUE(testing::wait_until([&] {
    shot = screenshot("selection");
    return instruction_on(primary_) && instruction_on(second_);
  })) << "no instruction on both outputs";

  // A drag on the second output, right of the primary one.
  const QPoint from =
      second_->geometry().topLeft() - primary_->geometry().topLeft() + QPoint(80, 60);
  overlay->on_mouse_down(from);
  overlay->on_mouse_move(from + QPoint(400, 300));
  overlay->on_mouse_up(from + QPoint(400, 300));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected.front(), QStringLiteral("%1,%2,%3,%4")
                                  .arg(from.x())
                                  .arg(from.y())
                                  .arg(from.x() + 400)
                                  .arg(from.y() + 300)
                                  .toStdString());
  EXPECT_GT(from.x(), primary_->geometry().width());
  EXPECT_TRUE(testing::wait_until([&] { return overlay.isNull(); }));
}

TEST_F(WaylandScreens, TheDisplayShowsAnAreaOnTheOutputWhereItLiesOverATranslucentGround) {
  const QRect g = second_->geometry().translated(-primary_->geometry().topLeft());
  const QRect monitor(g.topLeft() + QPoint(100, 150), QSize(500, 400));
  const auto text = [](const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(r.left())
        .arg(r.top())
        .arg(r.right() + 1)
        .arg(r.bottom() + 1)
        .toStdString();
  };
  QPointer<AreaDisplayOverlay> overlay = new AreaDisplayOverlay(
      nullptr, at_scale_one(), "100,100,400,300", text(monitor),
      {text(QRect(monitor.topLeft() + QPoint(50, 50), QSize(100, 80)))}, [] {});
  ASSERT_TRUE(testing::wait_until([&] { return shown_on_every_output(*overlay); }));
  const QRect on_layout = monitor.translated(primary_->geometry().topLeft());
  QImage shot;
  ASSERT_TRUE(testing::wait_until([&] {
    shot = screenshot("display");
    return yellow(shot.pixel(on_layout.left(), on_layout.center().y())) &&
           yellow(shot.pixel(on_layout.center().x(), on_layout.bottom() + 1)) &&
           yellow(shot.pixel(101, 200));
  })) << "the areas are not outlined on their outputs";
  EXPECT_FALSE(yellow(shot.pixel(on_layout.center())));
  // Wayland has no opacity for a whole window: each window's ground is black at 0.3, so that
  // a compositor that draws what lies below a full-screen window shows it dimmed (sway, here,
  // draws nothing below one).
  for (QWidget* window : overlay->screen_windows()) {
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    const QImage painted = window->grab().toImage();
    EXPECT_NEAR(qAlpha(painted.pixel(painted.width() - 5, painted.height() - 5)), 77, 2);
  }
  overlay->close();
  EXPECT_TRUE(testing::wait_until([&] { return overlay.isNull(); }));
}

TEST_F(WaylandScreens, GrabsTakeTheSharedOutputAtItsPlaceOnTheDesktop) {
  // The second output is the shared one (QMRK_WAYLAND_SHARED).
  Backdrop first(primary_, QColor(200, 30, 30));
  Backdrop second(second_, QColor(30, 160, 90));
  ASSERT_TRUE(testing::wait_until([&] { return first.painted() && second.painted(); }));
  platform::ScreenAccess access;
  access.while_waiting = [&] {
    second.update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  // The portal names no place for the output it shares: it is found by its name, which the
  // desktop's stored permission holds.
  const ScreenLayout layout = at_scale_one();
  for (const DesktopScreen& screen : layout.screens) {
    access.screens.push_back(to_grab_coordinates(screen.rect, layout));
  }
  access.screen_names = layout.screen_names;
  const std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber(access);
  const QRect g = second_->geometry();
  const ScreenRect on_second{g.left() + 10, g.top() + 20, g.left() + 110, g.top() + 70};
  platform::RgbImage image;
  ASSERT_TRUE(testing::wait_until([&] {
    second.update();
    image = grabber->grab(on_second);
    return image.width == 100 && image.height == 50 && image.rgb[0] == 30 && image.rgb[1] == 160 &&
           image.rgb[2] == 90;
  })) << "the grab does not show the second output's window";
  try {
    grabber->grab(ScreenRect{10, 10, 50, 50});
    ADD_FAILURE() << "a rectangle on the output not shared was grabbed";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot grab 10,10,50,50: the rectangle reaches outside the screen (" +
                  std::to_string(g.width()) + "x" + std::to_string(g.height()) + "+" +
                  std::to_string(g.left()) + "+" + std::to_string(g.top()) +
                  "), the only screen the desktop shares (HEADLESS-2); the next Start asks the "
                  "desktop again which screen to share");
    EXPECT_NE(dynamic_cast<const platform::ScreenNotShared*>(&error), nullptr);
  }
  // Across both outputs: no choice of the one shared screen holds it, so the desktop is not to
  // be asked again (the grant is kept), and the words say what to do.
  const ScreenRect across{g.left() - 20, g.top() + 10, g.left() + 30, g.top() + 50};
  try {
    grabber->grab(across);
    ADD_FAILURE() << "a rectangle across two outputs was grabbed";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot grab " + platform::describe(across) +
                  ": the rectangle lies across two screens, and this desktop shares one screen "
                  "at a time (HEADLESS-2); set the area within one screen");
    EXPECT_EQ(dynamic_cast<const platform::ScreenNotShared*>(&error), nullptr)
        << "the grant would be forgotten for a choice that cannot help";
  }
}

// sway draws nothing below a full-screen window: the overlay shows, dimmed, the picture of the
// shared output that the program's screen cast has, and the plain black ground elsewhere.
TEST_F(WaylandScreens, TheOverlayShowsTheSharedOutputsPictureBelowItsDrawing) {
  Backdrop first(primary_, QColor(200, 30, 30));
  Backdrop second(second_, QColor(30, 160, 90));
  ASSERT_TRUE(testing::wait_until([&] { return first.painted() && second.painted(); }));
  platform::ScreenAccess access;
  access.while_waiting = [&] {
    second.update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  const ScreenLayout layout = at_scale_one();
  for (const DesktopScreen& screen : layout.screens) {
    access.screens.push_back(to_grab_coordinates(screen.rect, layout));
  }
  access.screen_names = layout.screen_names;
  const std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber(access);
  const QRect g = second_->geometry();
  // The cast has the backdrop before the overlay opens.
  ASSERT_TRUE(testing::wait_until([&] {
    second.update();
    const platform::RgbImage image =
        grabber->grab(ScreenRect{g.left(), g.top(), g.left() + 4, g.top() + 4});
    return image.rgb[0] == 30 && image.rgb[1] == 160;
  }));
  OverlayWindow::set_still_picture_source([&](const ScreenRect& rect) {
    try {
      return grabber->grab(rect);
    } catch (const std::runtime_error&) {
      return platform::RgbImage{};
    }
  });
  QPointer<SelectionOverlay> overlay = new SelectionOverlay(
      nullptr, "monitor", at_scale_one(), [](std::string) {}, [] {});
  OverlayWindow::set_still_picture_source(nullptr);
  EXPECT_TRUE(overlay->shows_still_picture());
  ASSERT_TRUE(testing::wait_until([&] { return shown_on_every_output(*overlay); }));
  // The selection's ground dims by 0.1: the backdrop's green at nine tenths.
  const auto dimmed_green = [](QRgb p) {
    return std::abs(qRed(p) - 27) <= 3 && std::abs(qGreen(p) - 144) <= 3 &&
           std::abs(qBlue(p) - 81) <= 3;
  };
  QImage shot;
  ASSERT_TRUE(testing::wait_until([&] {
    shot = screenshot("overlay-picture");
    return dimmed_green(shot.pixel(g.center()));
  })) << "the shared output shows "
      << std::hex << shot.pixel(g.center());
  const QRgb elsewhere = shot.pixel(primary_->geometry().center());
  EXPECT_LT(qRed(elsewhere) + qGreen(elsewhere) + qBlue(elsewhere), 30)
      << "the output not shared is not dark: " << std::hex << elsewhere;
  overlay->on_escape();
  EXPECT_TRUE(testing::wait_until([&] { return overlay.isNull(); }));
}

}  // namespace
}  // namespace qmrk
