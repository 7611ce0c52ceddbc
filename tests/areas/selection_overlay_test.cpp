#include "areas/selection_overlay.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWindow>
#include <string>
#include <vector>

#include "desktop.h"
#include "support/window_state.h"

namespace qmrk {
namespace {

using namespace std::chrono_literals;
using testing::count_pixels;
using testing::is_white;
using testing::is_yellow;
using testing::kRootGrey;
using testing::move_pointer;
using testing::spin_until;
using testing::xdotool;

// Null both for a missing item and for one that holds another shape, so one null check covers
// both.
const CanvasText* text_of(const OverlayCanvas::Item* item) {
  return item == nullptr ? nullptr : std::get_if<CanvasText>(&item->shape);
}

int count_rectangles(const OverlayCanvas& canvas) {
  int count = 0;
  for (const auto& item : canvas.items()) {
    if (std::holds_alternative<CanvasRectangle>(item.shape)) ++count;
  }
  return count;
}

// The size label on the overlay now, or "" when there is none; fails when there are two.
QString size_label(const SelectionOverlay& overlay) {
  const auto labels = overlay.canvas().tagged(SelectionOverlay::kDimensionTag);
  EXPECT_LE(labels.size(), 1u) << "more than one size label at a time";
  return labels.empty() ? QString() : text_of(labels.front())->text;
}

// The main window is minimised while the overlay is up, and comes back when it finishes.
class SelectionOverlayTest : public ::testing::Test {
 protected:
  // The grey goes on first and the main window is out of the way before a test opens the overlay,
  // so a picture of the screen holds nothing but the known shade.
  void SetUp() override {
    testing::set_root_colour(kRootGrey);
    testing::show_and_wait(main_window_);
    testing::minimise_and_wait(main_window_);
  }

  void TearDown() override {
    // Leave no button held for the next test, whatever this one did.
    xdotool({"mouseup", "1"});
    // The pointer is already null when the overlay destroyed itself, and deleting null does
    // nothing. After a test that stopped early this removes the overlay while the list and window
    // its callbacks use still exist.
    delete overlay_.data();
  }

  // Builds the overlay and waits until it covers the screen and has the keyboard focus.
  void open(double scaling) {
    // The scaling callback ignores the screen it is given, so the case's factor holds whatever
    // display the tests run on.
    overlay_ = new SelectionOverlay(
        &main_window_, "screenshot",
        desktop_layout([scaling](const platform::ScreenRect&) { return scaling; }),
        [this](std::string area_text) { events_.push_back("selected " + area_text); },
        [this] {
          // Recorded before the main window is restored, which makes "finished" the last entry of
          // a normal run.
          events_.push_back("finished");
          main_window_.showNormal();
        });
    const testing::XWindowPlace whole_screen{0, 0, testing::x_screen_size().width(),
                                             testing::x_screen_size().height()};
    // The place must match exactly, with no pixel of tolerance: drags are given in screen
    // coordinates and compared with canvas coordinates, which agree only when the overlay starts
    // at 0,0.
    ASSERT_TRUE(spin_until([&] {
      return overlay_->isActiveWindow() && testing::x_window_place(*overlay_) == whole_screen;
    })) << "the overlay never covered the screen with the focus";
  }

  // Tells only that the callback ran at least once. Tests compare the whole list afterwards to
  // catch a second call or a stray selection.
  bool finished() const {
    return std::find(events_.begin(), events_.end(), "finished") != events_.end();
  }

  // The overlay ends by destroying itself.
  void expect_destroyed() {
    EXPECT_TRUE(spin_until([&] { return overlay_.isNull(); })) << "the overlay was not destroyed";
  }

  QWidget main_window_;
  QPointer<SelectionOverlay> overlay_;
  std::vector<std::string> events_;
};

TEST_F(SelectionOverlayTest, CoversThePrimaryScreenTopmostAndTranslucentWithTheInstruction) {
  open(1.0);
  const QSize screen = testing::x_screen_size();
  EXPECT_EQ(overlay_->screen_size(), screen);
  const std::string state = testing::x_property(*overlay_, "_NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_EQ(testing::x_window_opacity(*overlay_), -1) << "no compositor to honour an opacity";
  EXPECT_TRUE(overlay_->shows_still_picture());
  // xprop prints "window id" only when the property is set, so its absence means the overlay has
  // no parent window to follow.
  EXPECT_EQ(testing::x_property(*overlay_, "WM_TRANSIENT_FOR").find("window id"), std::string::npos)
      << "a transient of the main window would be minimised with it";

  ASSERT_EQ(overlay_->canvas().items().size(), 1u);
  const CanvasText* instruction = text_of(&overlay_->canvas().items().front());
  ASSERT_NE(instruction, nullptr);
  EXPECT_EQ(instruction->text.toStdString(), SelectionOverlay::kInstruction);
  EXPECT_EQ(instruction->position, QPointF(screen.width() / 2, 50));
  EXPECT_EQ(instruction->anchor, TextAnchor::center);
  EXPECT_EQ(instruction->color, QColor(Qt::white));
  EXPECT_EQ(instruction->font.family(), "Arial");
  EXPECT_EQ(instruction->font.pointSize(), 14);
  EXPECT_TRUE(instruction->font.bold());

  // Without a compositing manager the overlay shows the screen as it was, dimmed by the
  // overlay's opacity of 0.1, with the instruction in white across the top centre.
  const QImage shot = testing::grab_screen("selection-ready");
  for (const QPoint corner : {QPoint(0, 0), QPoint(screen.width() - 1, screen.height() - 1)}) {
    EXPECT_TRUE(testing::is_grey_near(shot.pixel(corner), kRootGrey * 9 / 10))
        << corner.x() << "," << corner.y() << ": " << std::hex << shot.pixel(corner);
  }
  // The strip covers rows 40 to 59, around the text's centre at 50. The two checks after it look
  // in the top left corner and just below the line, so text that is shifted or wrapped fails.
  EXPECT_GT(count_pixels(shot, QRect(screen.width() / 2 - 250, 40, 500, 20), is_white), 200);
  EXPECT_EQ(count_pixels(shot, QRect(0, 0, 300, 30), is_white), 0) << "instruction not centred";
  EXPECT_EQ(count_pixels(shot, QRect(screen.width() / 2 - 250, 75, 500, 20), is_white), 0);
}

// The points and the size label are in physical pixels; the stored text is left, top, right,
// bottom divided by the scaling and cut to whole numbers. At 1.5, 301,200 to 900,601 gives 200.67,
// 133.33, 600 and 400.67, stored as 200,133,600,400, while the label keeps 599 x 401.
struct DragCase {
  const char* name;
  double scaling;
  QPoint from;
  QPoint to;
  const char* size_label;
  const char* stored;
};

class SelectionDragTest : public SelectionOverlayTest,
                          public ::testing::WithParamInterface<DragCase> {};

TEST_P(SelectionDragTest, ShowsThePhysicalSizeWhileDraggingAndStoresTheLogicalArea) {
  const DragCase& drag = GetParam();
  open(drag.scaling);
  move_pointer(drag.from);
  xdotool({"mousedown", "1"});
  move_pointer(drag.to);
  ASSERT_TRUE(spin_until([&] { return size_label(*overlay_) == drag.size_label; }))
      << "size label is '" << size_label(*overlay_).toStdString() << "'";
  const auto label = overlay_->canvas().tagged(SelectionOverlay::kDimensionTag).front();
  // The midpoint keeps its half pixel: 301,200 to 900,601 gives 600.5,400.5.
  EXPECT_EQ(text_of(label)->position, (QPointF(drag.from) + QPointF(drag.to)) / 2.0);
  ASSERT_TRUE(overlay_->selection_rect());
  const auto* rectangle =
      std::get_if<CanvasRectangle>(&overlay_->canvas().find(*overlay_->selection_rect())->shape);
  ASSERT_NE(rectangle, nullptr);
  // The corners stay in the order of the drag, even when it runs up or to the left; only the
  // stored area is sorted.
  EXPECT_EQ(rectangle->corner1, QPointF(drag.from));
  EXPECT_EQ(rectangle->corner2, QPointF(drag.to));
  EXPECT_EQ(count_rectangles(overlay_->canvas()), 1);

  // Sorted corners let the reversed drags use the same screen regions as the forward ones.
  const QRect dragged = QRect(drag.from, drag.to).normalized();
  // The left edge is a dashed yellow band 24 pixels wide, partly drawn and partly left out.
  const QRect left_edge(dragged.left() - 12, dragged.top() + 12, 24, dragged.height() - 24);
  // The overlay paints the rectangle a moment after the canvas holds it.
  QImage shot;
  // The result is not checked here: on a timeout the last screenshot goes on to the checks below,
  // which then fail with their counts.
  spin_until([&] {
    shot = testing::grab_screen(std::string("selection-drag-") + drag.name);
    return count_pixels(shot, left_edge, is_yellow) > 0;
  });
  const int yellow = count_pixels(shot, left_edge, is_yellow);
  // Between a quarter and three quarters yellow means dashed: a solid line would exceed the upper
  // bound, a missing one the lower. For the first case the band is 24 by 378, or 9072 pixels, so
  // the count must lie between 2268 and 6804.
  EXPECT_GT(yellow, left_edge.width() * left_edge.height() / 4);
  EXPECT_LT(yellow, left_edge.width() * left_edge.height() * 3 / 4);
  // The border reaches 12 pixels inwards, so an inset of 30 looks only at the interior.
  EXPECT_EQ(count_pixels(shot, dragged.adjusted(30, 30, -30, -30), is_yellow), 0) << "filled";
  EXPECT_GT(count_pixels(shot, QRect(dragged.center() - QPoint(40, 10), QSize(80, 20)), is_white),
            20)
      << "no size label at the midpoint";

  xdotool({"mouseup", "1"});
  ASSERT_TRUE(spin_until([&] { return finished(); }));
  EXPECT_EQ(events_,
            (std::vector<std::string>{std::string("selected ") + drag.stored, "finished"}));
  expect_destroyed();
  EXPECT_FALSE(main_window_.isMinimized());
}

INSTANTIATE_TEST_SUITE_P(
    Drags, SelectionDragTest,
    ::testing::Values(
        DragCase{"WorkedExample", 1.5, {301, 200}, {900, 601}, "599 x 401", "200,133,600,400"},
        DragCase{
            "WorkedExampleReversed", 1.5, {900, 601}, {301, 200}, "599 x 401", "200,133,600,400"},
        // Every point a multiple of 1.5: on the grid Qt rounds the pointer to under its own
        // scale factor of 1.5, so this row also runs with that factor set.
        DragCase{
            "OnTheGridOfQtsScale", 1.5, {300, 201}, {900, 600}, "600 x 399", "200,134,600,400"},
        DragCase{"Scale1_25", 1.25, {999, 500}, {100, 50}, "899 x 450", "80,40,799,400"},
        DragCase{"Scale1Upwards", 1.0, {12, 480}, {642, 21}, "630 x 459", "12,21,642,480"}),
    [](const auto& row) { return std::string(row.param.name); });

// One side of a single pixel is enough to refuse the drag, however long the other is: 450,300 to
// 451,500 is 1 by 200.
struct TinyDragCase {
  const char* name;
  QPoint from;
  QPoint to;
};

class SelectionTinyDragTest : public SelectionOverlayTest,
                              public ::testing::WithParamInterface<TinyDragCase> {};

// A click, or a slip of the hand by one pixel, must not replace the area with an empty one.
TEST_P(SelectionTinyDragTest, EndsWithoutASelection) {
  open(1.5);
  move_pointer(GetParam().from);
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(spin_until([&] { return overlay_->selecting(); }));
  // A plain click makes no motion, so there would be no size label to wait for.
  if (GetParam().to != GetParam().from) {
    move_pointer(GetParam().to);
    ASSERT_TRUE(spin_until([&] { return !size_label(*overlay_).isEmpty(); }));
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(spin_until([&] { return finished(); }));
  EXPECT_EQ(events_, (std::vector<std::string>{"finished"}));
  expect_destroyed();
}

INSTANTIATE_TEST_SUITE_P(TinyDrags, SelectionTinyDragTest,
                         ::testing::Values(TinyDragCase{"Click", {450, 300}, {450, 300}},
                                           TinyDragCase{"OnePixelWide", {450, 300}, {451, 500}},
                                           TinyDragCase{"OnePixelHigh", {450, 300}, {700, 299}}),
                         [](const auto& row) { return std::string(row.param.name); });

// The smallest drag accepted here, next to the one-pixel cases refused above. The handlers are
// called directly, and the callbacks are expected to have run by the time the release returns.
TEST_F(SelectionOverlayTest, ATwoByTwoDragIsASelection) {
  open(1.0);
  overlay_->on_mouse_down({10, 20});
  overlay_->on_mouse_move({12, 22});
  overlay_->on_mouse_up({12, 22});
  EXPECT_EQ(events_, (std::vector<std::string>{"selected 10,20,12,22", "finished"}));
}

// With a compositing manager on the display the window itself is translucent and the
// overlay paints no picture of its own.
TEST_F(SelectionOverlayTest, WithACompositorTheWindowItselfIsTranslucent) {
  // Must be running before the overlay opens. As a local it stops at the end of the test body,
  // before TearDown deletes the overlay.
  testing::RunningCompositor compositor;
  ASSERT_TRUE(compositor.started()) << "xcompmgr never took the compositing selection";
  open(1.0);
  // In 8 bits 0.1 becomes 25 or 26 of 255, about 0.098 or 0.102, both within the tolerance of one
  // step.
  EXPECT_NEAR(testing::x_window_opacity(*overlay_), 0.1, 1.0 / 255);  // Qt keeps 8 bits
  EXPECT_FALSE(overlay_->shows_still_picture());
}

struct CancelCase {
  const char* name;
  bool dragging;
  const char* keys;
};

class SelectionCancelTest : public SelectionOverlayTest,
                            public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SelectionCancelTest, EndsWithoutASelection) {
  open(1.0);
  if (GetParam().dragging) {
    move_pointer({99, 99});
    xdotool({"mousedown", "1"});
    move_pointer({300, 249});
    ASSERT_TRUE(spin_until([&] { return size_label(*overlay_) == "201 x 150"; }));
  }
  xdotool({"key", GetParam().keys});
  ASSERT_TRUE(spin_until([&] { return finished(); }));
  // A release arriving after the end must not select anything.
  xdotool({"mouseup", "1"});
  // The main window has to be back and settled first, because the next wait moves the pointer onto
  // it. Only when that motion has arrived has the earlier release been handled, and the list can
  // show that it added nothing.
  ASSERT_TRUE(spin_until([&] { return main_window_.isVisible() && !main_window_.isMinimized(); }));
  ASSERT_TRUE(testing::wait_until_placed(main_window_));
  testing::wait_until_earlier_input_handled(main_window_);
  EXPECT_EQ(events_, (std::vector<std::string>{"finished"}));
  expect_destroyed();
  EXPECT_FALSE(main_window_.isMinimized());
}

INSTANTIATE_TEST_SUITE_P(Cancels, SelectionCancelTest,
                         ::testing::Values(CancelCase{"EscapeBeforePressing", false, "Escape"},
                                           CancelCase{"EscapeWhileDragging", true, "Escape"},
                                           CancelCase{"WindowManagerClose", true, "alt+F4"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SelectionOverlayTest, EventsDeliveredTwiceChangeNothingMore) {
  open(1.0);
  // Motion and release before a press must leave the instruction as the only item and call nothing
  // back.
  overlay_->on_mouse_move({50, 50});
  overlay_->on_mouse_up({50, 50});
  EXPECT_EQ(overlay_->canvas().items().size(), 1u) << "motion before a press drew something";
  EXPECT_TRUE(events_.empty());

  overlay_->on_mouse_down({10, 20});
  overlay_->on_mouse_down({10, 20});
  EXPECT_EQ(count_rectangles(overlay_->canvas()), 1);
  overlay_->on_mouse_move({110, 70});
  overlay_->on_mouse_move({110, 70});
  EXPECT_EQ(count_rectangles(overlay_->canvas()), 1);
  EXPECT_EQ(size_label(*overlay_), "100 x 50");
  overlay_->on_mouse_up({110, 70});
  // These late calls need the overlay to exist still after it has finished, so nothing may run the
  // event loop until expect_destroyed does.
  overlay_->on_mouse_up({110, 70});
  overlay_->on_escape();
  EXPECT_EQ(events_, (std::vector<std::string>{"selected 10,20,110,70", "finished"}));
  expect_destroyed();
}

}  // namespace
}  // namespace qmrk
