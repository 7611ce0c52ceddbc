// The screen of a Wayland desktop through its portal's screen cast, in a private headless
// desktop (wayland-session): a window of known colours tiled over the whole output, real
// PipeWire pictures, real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/saved_files.h"
#include "platform/screen_grab.h"
#include "support/event_wait.h"
#include "support/manual_time.h"
#include "wayland/cast_ending.h"

namespace qmrk {
namespace {

namespace fs = std::filesystem;
using platform::RgbImage;
using platform::ScreenRect;

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

// A window the compositor tiles alone over the whole output (the session's backdrop), filled with
// one colour, with rectangles of other colours on top.
class ColourWindow : public QWidget {
 public:
  ColourWindow() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    show();
  }
  void fill(const QColor& colour) {
    base_ = colour;
    patches_.clear();
    update();
  }
  void patch(const QRect& rect, const QColor& colour) {
    patches_.emplace_back(rect, colour);
    update(rect);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), base_);
    for (const auto& [rect, colour] : patches_) painter.fillRect(rect, colour);
  }

 private:
  QColor base_{Qt::black};
  std::vector<std::pair<QRect, QColor>> patches_;
};

bool all_pixels_are(const RgbImage& image, const QColor& colour) {
  if (image.empty()) return false;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    if (image.rgb[i] != colour.red() || image.rgb[i + 1] != colour.green() ||
        image.rgb[i + 2] != colour.blue()) {
      return false;
    }
  }
  return true;
}

int chooser_runs() {
  std::ifstream runs(fs::path(std::getenv("QMRK_SESSION_DIR")) / "chooser-runs");
  int count = 0;
  for (std::string line; std::getline(runs, line);) ++count;
  return count;
}

// While the grabber waits, the window paints again, as the program's own window does: a new
// cast gets its first picture only once something is drawn.
platform::ScreenAccess painting_access(QWidget& window, const std::string& token = {}) {
  platform::ScreenAccess access;
  access.restore_token = token;
  access.while_waiting = [&window] {
    window.update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  return access;
}

class WaylandCaptureTest : public ::testing::Test {
 protected:
  // One window and, as in the program, one long-lived cast for all the tests: a new cast
  // costs the backend a few seconds of lingering for the old one.
  static void SetUpTestSuite() { shared_window = new ColourWindow; }
  static void TearDownTestSuite() {
    shared_grabber.reset();
    delete shared_window;
    shared_window = nullptr;
  }

  void SetUp() override {
    window.fill(grey);
    if (!grabber) grabber = platform::make_screen_grabber(painting_access(window));
    ASSERT_TRUE(shows(ScreenRect{0, 0, kOutputWidth, kOutputHeight}, grey));
  }

  // Waits, grabbing again and again, until the whole rectangle shows the colour. The window
  // paints itself again meanwhile, as a live desktop keeps drawing: the screencopy backend
  // tracks what was drawn per client, so a cast that was just closed (it lingers a few
  // seconds) may take a drawing's report away from the new one.
  bool shows(const ScreenRect& rect, const QColor& colour) {
    return testing::wait_until(
        [&] {
          window.update();
          return all_pixels_are(grabber->grab(rect), colour);
        },
        10'000);
  }

  const QColor grey{128, 128, 128};
  const QColor red{220, 30, 40};
  static inline ColourWindow* shared_window = nullptr;
  static inline std::unique_ptr<platform::ScreenGrabber> shared_grabber;
  ColourWindow& window = *shared_window;
  std::unique_ptr<platform::ScreenGrabber>& grabber = shared_grabber;
};

TEST_F(WaylandCaptureTest, GrabsTheWindowInItsKnownColours) {
  window.patch(QRect(100, 200, 300, 150), red);
  EXPECT_TRUE(shows(ScreenRect{100, 200, 400, 350}, red));
  EXPECT_TRUE(shows(ScreenRect{0, 0, 100, 1080}, grey));
  const RgbImage around = grabber->grab(ScreenRect{99, 199, 401, 351});
  ASSERT_EQ(around.width, 302);
  ASSERT_EQ(around.height, 152);
  EXPECT_EQ(around.rgb[0], grey.red());  // the corner just outside the patch
  EXPECT_EQ(around.rgb[(1 * 302 + 1) * 3], red.red());

  EXPECT_ANY_THROW(grabber->grab(ScreenRect{1900, 0, 1921, 10}));  // past the output
  EXPECT_ANY_THROW(grabber->grab(ScreenRect{5, 5, 5, 10}));        // empty
  EXPECT_FALSE(grabber->restore_token().empty());
}

TEST_F(WaylandCaptureTest, ReportsWhereTheDesktopDrew) {
  grabber->take_damage();  // forget the window's first paint
  window.patch(QRect(1500, 800, 40, 30), red);
  ASSERT_TRUE(shows(ScreenRect{1500, 800, 1540, 830}, red));
  const platform::ScreenDamage damage = grabber->take_damage();
  ASSERT_FALSE(damage.unknown);
  ASSERT_FALSE(damage.rects.empty());
  ScreenRect bounds = damage.rects.front();
  for (const ScreenRect& rect : damage.rects) {
    bounds = {std::min(bounds.x1, rect.x1), std::min(bounds.y1, rect.y1),
              std::max(bounds.x2, rect.x2), std::max(bounds.y2, rect.y2)};
  }
  EXPECT_LE(bounds.x1, 1500);
  EXPECT_LE(bounds.y1, 800);
  EXPECT_GE(bounds.x2, 1540);
  EXPECT_GE(bounds.y2, 830);
  // Only about the patch, not the whole output.
  EXPECT_LT(bounds.width() * bounds.height(), kOutputWidth * kOutputHeight / 4);
}

TEST_F(WaylandCaptureTest, GrabsOnlyTheDrawnPartsIntoAKeptPicture) {
  const ScreenRect area{0, 0, 800, 600};
  RgbImage kept;
  std::vector<std::uint8_t> rows;
  grabber->grab_into(area, kept, rows);
  window.patch(QRect(10, 20, 30, 40), red);
  window.patch(QRect(500, 500, 10, 10), red);
  ASSERT_TRUE(shows(ScreenRect{500, 500, 510, 510}, red));
  // Only the first patch is asked for: the second stays as the kept picture had it.
  const ScreenRect part{10, 20, 40, 60};
  grabber->grab_parts_into(area, std::span<const ScreenRect>(&part, 1), kept, rows);
  ASSERT_EQ(rows.size(), 600U);
  for (int y = 0; y < 600; ++y) EXPECT_EQ(rows[y], (y >= 20 && y < 60) ? 1 : 0) << "row " << y;
  const auto pixel = [&kept](int x, int y) { return kept.rgb[(std::size_t(y) * 800 + x) * 3]; };
  EXPECT_EQ(pixel(10, 20), red.red());
  EXPECT_EQ(pixel(505, 505), grey.red());
}

// The capture pass on the cast: the first pass saves; a change beside the monitor area does
// not; a change inside it does.
TEST_F(WaylandCaptureTest, ChangeInsideTheMonitorAreaSavesAndBesideItDoesNot) {
  testing::ManualClock clock;
  capture::CaptureEngine engine(clock.seconds());
  testing::ScratchFolder scratch;
  const capture::CaptureRequest request{
      "200,200,600,500", "0,0,1000,800", 50, scratch.path(), ScreenLayout::with_one_scale(1.0), {}};
  EXPECT_TRUE(engine.perform_capture(request, *grabber, clock).saved);

  window.patch(QRect(1200, 100, 500, 600), red);
  ASSERT_TRUE(shows(ScreenRect{1200, 100, 1700, 700}, red));
  EXPECT_FALSE(engine.perform_capture(request, *grabber, clock).saved);

  window.patch(QRect(200, 200, 400, 300), red);
  ASSERT_TRUE(shows(ScreenRect{200, 200, 600, 500}, red));
  const capture::CaptureResult changed = engine.perform_capture(request, *grabber, clock);
  ASSERT_TRUE(changed.saved);
  const RgbImage saved = testing::decode_png(changed.file);
  ASSERT_EQ(saved.width, 1000);
  ASSERT_EQ(saved.height, 800);
  EXPECT_EQ(saved.rgb[(std::size_t(300) * 1000 + 300) * 3], red.red());
  EXPECT_EQ(saved.rgb[(std::size_t(100) * 1000 + 100) * 3], grey.red());
  EXPECT_EQ(testing::names_in(scratch.path()).size(), 2U);
}

// The desktop asks the user once; a later grabber given the token is let in without asking.
TEST_F(WaylandCaptureTest, ReusesTheRestoreTokenWithoutAskingAgain) {
  const std::string token = grabber->restore_token();
  ASSERT_FALSE(token.empty());
  const int asked = chooser_runs();
  grabber.reset();
  grabber = platform::make_screen_grabber(painting_access(window, token));
  EXPECT_EQ(chooser_runs(), asked);
  window.patch(QRect(0, 0, 50, 50), red);
  EXPECT_TRUE(shows(ScreenRect{0, 0, 50, 50}, red));

  // Without the token the user is asked again.
  grabber.reset();
  grabber = platform::make_screen_grabber(painting_access(window));
  EXPECT_EQ(chooser_runs(), asked + 1);
}

// The desktop's side of the cast ends (its backend stops): the watch's next look at the
// damage says that anything may have changed, and the grab that follows fails with the end of
// the access instead of handing out the last picture it had. A new grabber works again.
TEST_F(WaylandCaptureTest, ACastEndedByTheDesktopIsNoticedAndNoOldPictureGrabbed) {
  const ScreenRect area{0, 0, 200, 100};
  ASSERT_TRUE(all_pixels_are(grabber->grab(area), grey));
  grabber->take_damage();
  ASSERT_TRUE(testing::end_every_cast_from_the_desktop());
  window.fill(red);  // drawn after the end: no picture of it can come
  bool lost = false;
  ASSERT_TRUE(testing::wait_until([&] {
    QCoreApplication::processEvents();
    if (!grabber->take_damage().unknown) return false;
    try {
      const RgbImage image = grabber->grab(area);
      EXPECT_TRUE(all_pixels_are(image, red)) << "a picture from before the end was grabbed";
    } catch (const platform::ScreenAccessLost& error) {
      lost = true;
      EXPECT_NE(std::string(error.what()).find("ended the screen sharing"), std::string::npos)
          << error.what();
    }
    return true;
  })) << "the end of the cast went unnoticed";
  EXPECT_TRUE(lost);
  grabber.reset();
  grabber = platform::make_screen_grabber(painting_access(window));
  EXPECT_TRUE(shows(area, red));
}

TEST_F(WaylandCaptureTest, RefusedSharingFailsWithTheReason) {
  const fs::path refuse = fs::path(std::getenv("QMRK_SESSION_DIR")) / "refuse";
  std::ofstream(refuse).put('\n');
  try {
    platform::make_screen_grabber(painting_access(window));
    ADD_FAILURE() << "a refused sharing gave a grabber";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("did not let this program share the screen"),
              std::string::npos)
        << error.what();
  }
  fs::remove(refuse);
}

}  // namespace
}  // namespace qmrk
