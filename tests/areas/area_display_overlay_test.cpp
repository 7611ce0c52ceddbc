#include "areas/area_display_overlay.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPointer>
#include <QWindow>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "areas/overlay_canvas.h"
#include "core/area_text.h"
#include "desktop.h"
#include "support/event_counter.h"
#include "support/folder_listing.h"
#include "support/log_capture.h"
#include "support/window_state.h"

namespace qmrk {
namespace {

using namespace std::chrono_literals;
using testing::count_pixels;
using testing::is_yellow;
using testing::kRootGrey;
using testing::lines_of;
using testing::spin_until;
using testing::xdotool;

// Stands for an area that has not been chosen: such an area is neither drawn nor reported as an
// error.
const std::string kPlaceholder(kAreaPlaceholder);

// One line per canvas item, in drawing order: "rect x1,y1 x2,y2" or "text x,y <text>".
std::vector<std::string> describe(const OverlayCanvas& canvas) {
  std::vector<std::string> lines;
  for (const auto& item : canvas.items()) {
    std::ostringstream line;
    // Streams print six digits by default, which would turn 2147483647 into 2.14748e+09. The
    // extreme corners need ten.
    line << std::setprecision(12);
    if (const auto* rectangle = std::get_if<CanvasRectangle>(&item.shape)) {
      line << "rect " << rectangle->corner1.x() << "," << rectangle->corner1.y() << " "
           << rectangle->corner2.x() << "," << rectangle->corner2.y();
    } else {
      // An item of any third shape makes std::get throw, so it cannot pass unnoticed.
      const auto& text = std::get<CanvasText>(item.shape);
      line << "text " << text.position.x() << "," << text.position.y() << " "
           << text.text.toStdString();
    }
    lines.push_back(line.str());
  }
  return lines;
}

// The main window is minimised once the overlay is up, and comes back when it closes.
class AreaDisplayOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A known grey behind the overlay lets the outline test measure how much the overlay dims it.
    testing::set_root_colour(kRootGrey);
    testing::show_and_wait(main_window_);
  }
  // The pointer becomes null when the overlay has deleted itself, and deleting null does nothing,
  // so a closed overlay is not deleted twice.
  void TearDown() override { delete overlay_.data(); }

  // Builds the overlay, returns what it printed, and waits until it has the keyboard focus.
  std::string open(double scaling, const std::string& screenshot_area,
                   const std::string& monitor_area, const std::vector<std::string>& ignored = {}) {
    ::qmrk::testing::LogCapture logged;
    // The scaling function ignores the screen it is asked about, so every screen gets the factor
    // the test names.
    overlay_ = new AreaDisplayOverlay(
        &main_window_, desktop_layout([scaling](const platform::ScreenRect&) { return scaling; }),
        screenshot_area, monitor_area, ignored, [this] {
          // Stands in for the program's own reaction to closing: it counts the calls and brings
          // the main window back, which the closing tests look at.
          ++closed_;
          main_window_.showNormal();
        });
    // Read before the waits below, so the result holds what was logged while the overlay was being
    // built.
    const std::string printed = logged.text();
    EXPECT_TRUE(spin_until([&] { return overlay_->isActiveWindow() && overlay_->isFullScreen(); }))
        << "the overlay never took the focus";
    // The overlay has the focus before the main window goes, so the tests see whether it keeps its
    // place when another window disappears.
    testing::minimise_and_wait(main_window_);
    return printed;
  }

  std::string centre_text_line() const {
    // Uses the same whole-number half of the screen width that the canvas is expected to use.
    return "text " + std::to_string(testing::x_screen_size().width() / 2) + ",50 " +
           std::string(AreaDisplayOverlay::kCentreText);
  }

  QWidget main_window_;
  QPointer<AreaDisplayOverlay> overlay_;
  int closed_ = 0;
};

// The two items are given in the form that describe() prints. The region is in screen pixels and
// so already scaled.
struct OutlineCase {
  const char* name;
  const char* area;
  const char* rect_item;
  const char* label_item;
  QRect label_region;  // where the label's yellow lettering lies on the screen
};

class AreaOutlineTest : public AreaDisplayOverlayTest,
                        public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(AreaOutlineTest, OutlinesTheAreaAtItsPhysicalPixelsWithItsLogicalSize) {
  // At 1.5 the area 200,133,600,400 becomes 300,199,900,600, where 199.5 is cut to 199. The label
  // keeps the logical size, 600-200 by 400-133, or 400x267.
  open(1.5, GetParam().area, kPlaceholder);
  EXPECT_EQ(
      describe(overlay_->canvas()),
      (std::vector<std::string>{GetParam().rect_item, GetParam().label_item, centre_text_line()}));
  // Index 1 is the label, since the comparison above has fixed the order as outline, label, centre
  // text.
  const auto& label = std::get<CanvasText>(overlay_->canvas().items()[1].shape);
  EXPECT_EQ(label.anchor, TextAnchor::west);
  EXPECT_EQ(label.color, QColor(0xFF, 0xFF, 0x00));
  EXPECT_EQ(label.font.family(), "Arial");
  EXPECT_EQ(label.font.pointSize(), 14);
  EXPECT_TRUE(label.font.bold());

  const std::string state = testing::x_property(*overlay_, "_NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
  EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_EQ(testing::x_window_opacity(*overlay_), -1) << "no compositor to honour an opacity";
  const QSize screen = testing::x_screen_size();
  EXPECT_EQ(testing::x_window_place(*overlay_),
            (testing::XWindowPlace{0, 0, screen.width(), screen.height()}));

  // After the main window was minimised the overlay is still what the screen shows. It
  // repaints what the window left behind a moment after the window has gone: wait for the
  // whole picture, then look at it point by point.
  const std::vector<QPoint> on_outline = {QPoint(300, 400), QPoint(900, 400), QPoint(600, 199),
                                          QPoint(600, 600), QPoint(298, 197), QPoint(901, 601)};
  // Six pixels to either side of the left edge, just outside the other edges, and the middle of
  // the area, which must not be filled.
  const std::vector<QPoint> off_outline = {QPoint(294, 400), QPoint(306, 400), QPoint(600, 400),
                                           QPoint(600, 193), QPoint(600, 606), QPoint(906, 400)};
  const QRect centre_text(screen.width() / 2 - 200, 25, 400, 50);
  QImage shot;
  // Each round takes a new grab and leaves it in shot, so the checks after the wait look at the
  // picture that passed and not at a later one. The cheap point tests come first and end a round
  // early.
  ASSERT_TRUE(spin_until([&] {
    if (!main_window_.isMinimized()) return false;
    shot = testing::grab_screen(std::string("display-") + GetParam().name);
    for (const QPoint on : on_outline) {
      if (!is_yellow(shot.pixel(on))) return false;
    }
    for (const QPoint off : off_outline) {
      if (is_yellow(shot.pixel(off))) return false;
    }
    // The bottom left corner is free of drawing, so it shows the background alone. A dimming of
    // 0.3 leaves seven tenths of the grey.
    return testing::is_grey_near(shot.pixel(0, screen.height() - 1), kRootGrey * 7 / 10) &&
           count_pixels(shot, GetParam().label_region, is_yellow) > 100 &&
           count_pixels(shot, centre_text, is_yellow) > 200;
  })) << "the outline never appeared as it should";
  for (const QPoint on : on_outline) {
    EXPECT_TRUE(is_yellow(shot.pixel(on))) << on.x() << "," << on.y();
  }
  for (const QPoint off : off_outline) {
    EXPECT_FALSE(is_yellow(shot.pixel(off))) << off.x() << "," << off.y();
  }
  EXPECT_TRUE(testing::is_grey_near(shot.pixel(0, screen.height() - 1), kRootGrey * 7 / 10))
      << "the screen is not dimmed by 0.3 behind the overlay: " << std::hex
      << shot.pixel(0, screen.height() - 1);
  EXPECT_GT(count_pixels(shot, GetParam().label_region, is_yellow), 100) << "no label";
  EXPECT_GT(count_pixels(shot, centre_text, is_yellow), 200) << "no centre text";
  // The centre text shares this height, so yellow in the left strip would mean that it was placed
  // by its left end instead of its middle.
  EXPECT_EQ(count_pixels(shot, QRect(0, 0, 500, 100), is_yellow), 0) << "centre text off centre";
}

// The reversed case has its corners swapped. They are kept as given and not sorted, so the label
// moves to the first corner, at 900+10 and 600+20, and the size turns negative: 200-600 is -400.
INSTANTIATE_TEST_SUITE_P(Areas, AreaOutlineTest,
                         ::testing::Values(OutlineCase{"scale1_5",
                                                       "200,133,600,400",
                                                       "rect 300,199 900,600",
                                                       "text 310,219 Screenshot Area (400x267)",
                                                       {310, 209, 250, 21}},
                                           OutlineCase{"scale1_5_reversed",
                                                       "600,400,200,133",
                                                       "rect 900,600 300,199",
                                                       "text 910,620 Screenshot Area (-400x-267)",
                                                       {910, 610, 250, 21}}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each case gives the two area texts, the items expected ahead of the centre text, and the error
// lines expected in the log.
struct DrawCase {
  const char* name;
  std::string screenshot_area;
  std::string monitor_area;
  std::vector<std::string> items_before_centre_text;
  std::vector<std::string> printed;
};

class AreaDrawTest : public AreaDisplayOverlayTest,
                     public ::testing::WithParamInterface<DrawCase> {};

TEST_P(AreaDrawTest, DrawsEachReadableAreaAndReportsTheOthers) {
  const DrawCase& draw = GetParam();
  const std::string printed = open(1.0, draw.screenshot_area, draw.monitor_area);
  std::vector<std::string> expected;
  // "{y+line}" stands for y one line of the label's font lower.
  for (std::string item : draw.items_before_centre_text) {
    const std::size_t open_brace = item.find('{');
    if (open_brace != std::string::npos) {
      const std::size_t close_brace = item.find('}', open_brace);
      const double y = std::stod(item.substr(open_brace + 1));
      std::ostringstream lower;
      lower << std::setprecision(12) << y + QFontMetricsF(overlay_font()).lineSpacing();
      item.replace(open_brace, close_brace + 1 - open_brace, lower.str());
    }
    expected.push_back(item);
  }
  expected.push_back(centre_text_line());
  EXPECT_EQ(describe(overlay_->canvas()), expected);
  EXPECT_EQ(lines_of(printed), draw.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, AreaDrawTest,
    ::testing::Values(DrawCase{"BothUnset", kPlaceholder, "", {}, {}},
                      DrawCase{"SameAreaTwice",
                               "10,20,30,60",
                               "10,20,30,60",
                               {"rect 10,20 30,60", "text 20,40 Screenshot Area (20x40)",
                                "rect 10,20 30,60", "text 20,{40+line} Monitor Area (20x40)"},
                               {}},
                      DrawCase{"BlanksAroundNumbers",
                               kPlaceholder,
                               " 10, 20 ,30 ,60 ",
                               {"rect 10,20 30,60", "text 20,40 Monitor Area (20x40)"},
                               {}},
                      DrawCase{"MonitorAreaOfThreeNumbers",
                               "10,20,30,60",
                               "1,2,3",
                               {"rect 10,20 30,60", "text 20,40 Screenshot Area (20x40)"},
                               {"Error drawing area: expected 4 values, got 3 in area '1,2,3'"}},
                      DrawCase{"ScreenshotAreaOfFiveNumbersOrWords",
                               "1,2,3,4,5",
                               "a,b,c,d",
                               {},
                               {"Error drawing area: expected 4 values, got 5 in area '1,2,3,4,5'",
                                "Error drawing area: 'a' is not an integer (area 'a,b,c,d')"}},
                      DrawCase{"ExtremeCorners",
                               "-2147483648,0,2147483647,1",
                               kPlaceholder,
                               {"rect -2147483647,0 2147483647,1",
                                "text -2147483637,20 Screenshot Area (4294967295x1)"},
                               {}}),
    [](const auto& row) { return std::string(row.param.name); });

// The ignored areas come after the two areas, outlined thinly and hatched, each at its
// physical pixels; one that cannot be read is reported and the others are drawn.
TEST_F(AreaDisplayOverlayTest, IgnoredAreasAreHatchedAboveTheTwoAreas) {
  // At 1.5 the area 120,110,200,150 becomes 180,165,300,225, and 300,300,350,320 becomes
  // 450,450,525,480. The unreadable one between them leaves no gap in the items.
  const std::string printed =
      open(1.5, kPlaceholder, "100,100,500,400", {"120,110,200,150", "1,2,3", "300,300,350,320"});
  EXPECT_EQ(describe(overlay_->canvas()),
            (std::vector<std::string>{"rect 150,150 750,600", "text 160,170 Monitor Area (400x300)",
                                      "rect 180,165 300,225", "rect 450,450 525,480",
                                      centre_text_line()}));
  EXPECT_EQ(
      lines_of(printed),
      (std::vector<std::string>{"Error drawing area: expected 4 values, got 3 in area '1,2,3'"}));
  // Items 0 and 1 are the monitor area and its label, so the two readable ignored areas are at 2
  // and 3.
  for (const std::size_t index : {2u, 3u}) {
    const auto& ignored = std::get<CanvasRectangle>(overlay_->canvas().items()[index].shape);
    EXPECT_EQ(ignored.fill.style(), Qt::TexturePattern) << "not hatched";
    // Compared with the monitor area's outline instead of a fixed number, so the widths may change
    // as long as the ignored areas stay thinner.
    EXPECT_LT(ignored.outline.width(),
              std::get<CanvasRectangle>(overlay_->canvas().items()[0].shape).outline.width());
  }
}

struct CloseCase {
  const char* name;
  std::vector<QStringList> ignored;  // inputs after which the overlay stays
  QStringList closing;
};

class AreaCloseTest : public AreaDisplayOverlayTest,
                      public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AreaCloseTest, ClosesOnALeftClickOrAnyKeyOnly) {
  open(1.0, "100,100,500,400", kPlaceholder);
  // Lies on the overlay but outside the drawn area, so the clicks land on its plain surface.
  testing::move_pointer({700, 700});
  // A click is done when its release has been handled.
  testing::EventCounter releases(overlay_.data(), [](const QEvent& event) {
    return event.type() == QEvent::MouseButtonRelease;
  });
  for (const QStringList& input : GetParam().ignored) {
    // Taken before the input is sent, so that a release handled quickly still counts as new.
    const int before = releases.count();
    xdotool(input);
    // Also ends when the overlay has gone, so a wrong closing is reported by the check below at
    // once instead of by a timeout.
    ASSERT_TRUE(spin_until([&] { return overlay_.isNull() || releases.count() > before; }))
        << input.join(' ').toStdString() << " never arrived";
    // A close that was put off to the event loop gets its chance here, before the overlay is said
    // to have stayed.
    QCoreApplication::processEvents();
    ASSERT_FALSE(overlay_.isNull()) << input.join(' ').toStdString() << " closed the overlay";
    EXPECT_EQ(closed_, 0);
  }
  xdotool(GetParam().closing);
  // Null means that the overlay object has been deleted; hiding it would not be enough.
  ASSERT_TRUE(spin_until([&] { return overlay_.isNull(); }));
  // One call for one closing, even if further events arrive on the way, such as the key's release.
  EXPECT_EQ(closed_, 1);
  EXPECT_FALSE(main_window_.isMinimized());
}

// xdotool numbers the buttons as X does: 1 is left, 2 middle, 3 right. Shift alone and Tab are
// here because toolkits often treat a modifier or a focus key apart from other keys, yet both have
// to close the overlay.
INSTANTIATE_TEST_SUITE_P(Inputs, AreaCloseTest,
                         ::testing::Values(CloseCase{"LeftClick", {}, {"click", "1"}},
                                           CloseCase{"Escape", {}, {"key", "Escape"}},
                                           CloseCase{"Letter", {}, {"key", "a"}},
                                           CloseCase{"ShiftAlone", {}, {"key", "shift"}},
                                           CloseCase{"Tab", {}, {"key", "Tab"}},
                                           CloseCase{"RightAndMiddleClicksThenSpace",
                                                     {{"click", "3"}, {"click", "2"}},
                                                     {"key", "space"}},
                                           CloseCase{"WindowManagerClose", {}, {"key", "alt+F4"}}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qmrk
