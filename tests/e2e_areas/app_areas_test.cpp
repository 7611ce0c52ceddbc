// Choosing and showing the two areas from the main window of the application object, with
// real pointer and key events, its real timers and a display scale the machine cannot have.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/quellmark.h"
#include "areas/area_display_overlay.h"
#include "areas/desktop.h"
#include "areas/selection_overlay.h"
#include "core/area_text.h"
#include "support/app_fixture.h"
#include "support/controls.h"
#include "support/recording_dialogs.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace {

using qmrk::testing::control;

using namespace std::chrono_literals;
using qmrk::testing::grab_screen;
using qmrk::testing::is_yellow;
using qmrk::testing::move_pointer;
using qmrk::testing::spin_until;
using qmrk::testing::xdotool;

const std::string kPlaceholder(qmrk::kAreaPlaceholder);
constexpr char kPlacedGeometry[] = "1100x800+60+40";

// The one overlay of the given kind that is up now, or null.
template <class Overlay>
Overlay* overlay_now() {
  // The search goes on after a match, so a second visible overlay of the same kind is reported. It
  // uses EXPECT because gtest's ASSERT macros work only in functions that return void.
  Overlay* found = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* overlay = dynamic_cast<Overlay*>(window);
        overlay != nullptr && overlay->isVisible()) {
      EXPECT_EQ(found, nullptr) << "two overlays at once";
      found = overlay;
    }
  }
  return found;
}

// Unlike overlay_now this ignores visibility: an overlay that is hidden but not yet deleted still
// counts as left, so waiting for this also waits for the deletion.
bool no_overlay_left() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (dynamic_cast<qmrk::OverlayWindow*>(window) != nullptr) return false;
  }
  return true;
}

bool is_right_press(const QEvent& event) {
  return event.type() == QEvent::MouseButtonPress &&
         static_cast<const QMouseEvent&>(event).button() == Qt::RightButton;
}

// When the first event that `picks` chooses reached any object of the program, in
// milliseconds of `clock`.
class FirstEventTime final : public QObject {
 public:
  using Picks = std::function<bool(const QObject* watched, const QEvent& event)>;
  FirstEventTime(const QElapsedTimer& clock, Picks picks)
      : clock_(clock), picks_(std::move(picks)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  std::optional<qint64> time() const { return time_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!time_ && picks_(watched, *event)) time_ = clock_.elapsed();
    return false;
  }

 private:
  const QElapsedTimer& clock_;
  Picks picks_;
  std::optional<qint64> time_;
};

class AppAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads scale_ at each call. A test can therefore set scale_ in its body, after
    // SetUp has already built the application, as long as it does so before it opens an overlay.
    services_.display_scale = [this](const qmrk::platform::ScreenRect&) { return scale_; };
    app_ = std::make_unique<qmrk::Quellmark>(services_);
    // Somewhere other than where the window first appears, so a restore has work to do. A
    // position is the frame's: it is applied once the window manager has framed the window.
    ASSERT_TRUE(spin_until([&] { return w().frameGeometry() != w().geometry(); }))
        << "the window has no frame";
    app_->restore_window_geometry(kPlacedGeometry);
    ASSERT_TRUE(spin_until([&] {
      return app_->window_geometry_text() == kPlacedGeometry && w().isActiveWindow();
    })) << app_->window_geometry_text();
    // Qt has the new place at once; the clicks must wait until the window stands there.
    ASSERT_TRUE(qmrk::testing::wait_until_placed(w()));
  }
  void TearDown() override {
    xdotool({"mouseup", "1"});  // no button held for the next test, whatever this one did
    app_.reset();
    QCoreApplication::processEvents();
  }

  qmrk::ui::MainWindow& w() { return *app_->window(); }

  void click_at(QPoint screen_point, int button = 1) {
    xdotool({"mousemove", QString::number(screen_point.x()), QString::number(screen_point.y()),
             "click", QString::number(button)});
  }
  void click(QWidget* control) { qmrk::testing::click_control(*control); }

  // Presses a "Set" button and waits for the overlay: the main window goes down at once, the
  // overlay comes a second later. The order is told by the events themselves, when each
  // reached the program: a busy machine may hold up the look at the window for a second.
  qmrk::SelectionOverlay* press_set(QPushButton* set_button) {
    QElapsedTimer clock;
    clock.start();
    const FirstEventTime minimised(clock, [this](const QObject* watched, const QEvent& event) {
      return watched == &w() && event.type() == QEvent::WindowStateChange && w().isMinimized();
    });
    const FirstEventTime overlay_shown(clock, [](const QObject* watched, const QEvent& event) {
      return event.type() == QEvent::Show &&
             dynamic_cast<const qmrk::SelectionOverlay*>(watched) != nullptr;
    });
    click(set_button);
    qmrk::SelectionOverlay* overlay = nullptr;
    EXPECT_TRUE(spin_until([&] {
      overlay = overlay_now<qmrk::SelectionOverlay>();
      return overlay != nullptr && overlay->isActiveWindow();
    })) << "no selection overlay with the focus";
    EXPECT_TRUE(w().isMinimized()) << "the main window was not minimised";
    if (minimised.time() && overlay_shown.time()) {
      EXPECT_GE(*overlay_shown.time() - *minimised.time(), 900)
          << "the overlay came before its second after the minimising was up";
    } else {
      ADD_FAILURE() << (minimised.time() ? "" : "the main window was never minimised; ")
                    << (overlay_shown.time() ? "" : "no overlay was shown");
    }
    return overlay;
  }

  // After an overlay the main window is back, shown normally at the place it had, and drawn
  // on the screen again (the window manager may still be showing it come back: a click
  // before then goes nowhere).
  void expect_main_window_back() {
    // The conditions must hold together in one turn of the loop. The screen grab comes last, so it
    // is skipped while a cheaper check still fails.
    EXPECT_TRUE(spin_until([&] {
      return no_overlay_left() && w().isVisible() && !w().isMinimized() &&
             app_->window_geometry_text() == kPlacedGeometry && main_window_drawn();
    })) << "window "
        << app_->window_geometry_text() << (w().isMinimized() ? " minimised" : "")
        << (no_overlay_left() ? "" : ", an overlay is left");
  }

  // Whether the screen shows the main window: its light ground over most of its place, where
  // the empty screen is black or the tests' middle grey.
  bool main_window_drawn() {
    const QRect place = w().geometry();
    // QRect's right() and bottom() name the last pixel inside, while the grab is given the edges
    // just past it, hence the + 1: with left 60 and width 1100, right() is 1159 and 1160 is
    // passed.
    const qmrk::platform::RgbImage seen =
        grabber_->grab({place.left(), place.top(), place.right() + 1, place.bottom() + 1});
    std::size_t light = 0;
    // The first of each three bytes stands for its pixel: above 200 counts as light, while the
    // middle grey 0x80 is 128 and black is 0.
    for (std::size_t i = 0; i < seen.rgb.size(); i += 3) light += seen.rgb[i] > 200 ? 1 : 0;
    // More than half of the pixels must be light. An empty grab gives 0 > 0 and so counts as not
    // drawn.
    return light * 2 > seen.rgb.size() / 3;
  }

  std::unique_ptr<qmrk::platform::ScreenGrabber> grabber_ = qmrk::platform::make_screen_grabber();
  qmrk::testing::TestFolder folder_{"qmrk-e2e-areas"};
  double scale_ = 1.0;
  qmrk::testing::RecordingDialogs dialogs_;
  // Made from folder_ and dialogs_, so it must stay declared below them: members are initialised
  // in the order of declaration. app_ stays last and is therefore destroyed before the things it
  // was given.
  qmrk::Services services_ = folder_.services(dialogs_);
  std::unique_ptr<qmrk::Quellmark> app_;
};

// The points are physical screen pixels, and size_label is their plain difference. stored is
// left,top,right,bottom divided by scale with the fraction dropped. In the first case 301 / 1.5 =
// 200.67 gives 200, 200 / 1.5 = 133.33 gives 133, 900 / 1.5 gives 600 and 601 / 1.5 = 400.67 gives
// 400, while the label reads 900 - 301 = 599 by 601 - 200 = 401.
struct DragCase {
  // Goes into the test name and the file name of the grab. gtest takes only letters, digits and
  // underscores in a test name, hence Scale1_25.
  const char* name;
  double scale;
  bool monitor;  // the monitor area's "Set" button, else the screenshot area's
  QPoint from;
  QPoint to;
  const char* size_label;
  const char* stored;
};

class AppAreaDrag : public AppAreas, public ::testing::WithParamInterface<DragCase> {};

TEST_P(AppAreaDrag, SetMinimisesThenADragStoresTheAreaAndTheWindowComesBack) {
  const DragCase& c = GetParam();
  scale_ = c.scale;
  // When the screenshot area is the one chosen, the monitor field holds a real area, so a drag
  // stored in the wrong field would show.
  app_->form().monitor_area_var.set(c.monitor ? kPlaceholder : "5,6,7,8");
  QLineEdit* chosen = c.monitor ? control<QLineEdit>(w(), "monitor_area_entry")
                                : control<QLineEdit>(w(), "screenshot_area_entry");
  QLineEdit* other = c.monitor ? control<QLineEdit>(w(), "screenshot_area_entry")
                               : control<QLineEdit>(w(), "monitor_area_entry");
  const QString other_before = other->text();

  // A QPointer, because the overlay is gone by the time the main window is back, and a plain
  // pointer would then dangle.
  QPointer<qmrk::SelectionOverlay> overlay =
      press_set(c.monitor ? control<QPushButton>(w(), "set_monitor_area_button")
                          : control<QPushButton>(w(), "set_screenshot_area_button"));
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->area_type(), c.monitor ? "monitor" : "screenshot");
  move_pointer(c.from);
  xdotool({"mousedown", "1"});
  move_pointer((c.from + c.to) / 2);
  move_pointer(c.to);
  ASSERT_TRUE(spin_until([&] {
    // Exactly one label must be there: a movement has to replace the text, not add another. The
    // wait also makes sure that the last movement has been handled before the button is released.
    const auto labels = overlay->canvas().tagged(qmrk::SelectionOverlay::kDimensionTag);
    return labels.size() == 1 &&
           std::get<qmrk::CanvasText>(labels.front()->shape).text == c.size_label;
  })) << "no size label "
      << c.size_label;
  grab_screen(std::string("e2e-selection-") + c.name);
  xdotool({"mouseup", "1"});

  expect_main_window_back();
  EXPECT_EQ(chosen->text().toStdString(), c.stored);
  EXPECT_EQ(other->text(), other_before);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

// The second case runs the first drag backwards and expects the same label and area, so the
// corners have to be sorted before they are stored. At 1.25 the edge 999 becomes 799.2 and is
// stored as 799.
INSTANTIATE_TEST_SUITE_P(
    Drags, AppAreaDrag,
    ::testing::Values(
        DragCase{
            "WorkedExample", 1.5, false, {301, 200}, {900, 601}, "599 x 401", "200,133,600,400"},
        DragCase{"BottomRightToTopLeft",
                 1.5,
                 false,
                 {900, 601},
                 {301, 200},
                 "599 x 401",
                 "200,133,600,400"},
        DragCase{"Scale1_25", 1.25, false, {100, 100}, {999, 500}, "899 x 400", "80,80,799,400"},
        DragCase{"MonitorArea", 1.5, true, {301, 200}, {900, 601}, "599 x 401", "200,133,600,400"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AppAreas, EscapeDuringADragStoresNothingAndTheWindowComesBack) {
  scale_ = 1.5;
  QPointer<qmrk::SelectionOverlay> overlay =
      press_set(control<QPushButton>(w(), "set_screenshot_area_button"));
  ASSERT_NE(overlay, nullptr);
  move_pointer({301, 200});
  xdotool({"mousedown", "1"});
  move_pointer({900, 601});
  // Escape must meet a drag that is under way. Without this wait the key could arrive before the
  // movement was handled, and the test would only cancel an idle overlay.
  ASSERT_TRUE(
      spin_until([&] { return overlay && overlay->selecting() && overlay->selection_rect(); }));
  xdotool({"key", "Escape"});
  expect_main_window_back();
  // The button is let go only after the overlay has gone, and that late release must still leave
  // both fields at the placeholder.
  xdotool({"mouseup", "1"});
  QCoreApplication::processEvents();
  EXPECT_EQ(control<QLineEdit>(w(), "screenshot_area_entry")->text().toStdString(), kPlaceholder);
  EXPECT_EQ(control<QLineEdit>(w(), "monitor_area_entry")->text().toStdString(), kPlaceholder);
}

TEST_F(AppAreas, IgnoreDrawsOneMoreRectangleEachTimeAndClearIgnoredRemovesThem) {
  app_->form().monitor_area_var.set("100,100,900,700");
  QPushButton* ignore = control<QPushButton>(w(), "ignore_area_button");
  QPushButton* clear = control<QPushButton>(w(), "clear_ignored_button");
  EXPECT_EQ(ignore->text(), QStringLiteral("Ignore\u2026"));
  EXPECT_EQ(ignore->accessibleName(), ignore->text());
  EXPECT_FALSE(clear->isEnabled()) << "nothing to clear";

  struct Drag {
    QPoint from;
    QPoint to;
    const char* stored;
  };
  const Drag drags[] = {{{200, 150}, {400, 250}, "200,150,400,250"},
                        {{700, 600}, {500, 500}, "500,500,700,600"}};
  std::vector<std::string> ignored;
  for (const Drag& drag : drags) {
    QPointer<qmrk::SelectionOverlay> overlay = press_set(ignore);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->area_type(), "ignore");
    // The monitor area and the areas ignored so far are outlined to draw by.
    int guides = 0;
    for (const auto& item : overlay->canvas().items()) {
      if (std::holds_alternative<qmrk::CanvasRectangle>(item.shape)) ++guides;
    }
    EXPECT_EQ(guides, 1 + static_cast<int>(ignored.size()));
    move_pointer(drag.from);
    xdotool({"mousedown", "1"});
    move_pointer(drag.to);
    ASSERT_TRUE(spin_until([&] { return overlay->selection_rect().has_value(); }));
    grab_screen("e2e-ignore-selection-" + std::to_string(ignored.size()));
    xdotool({"mouseup", "1"});
    expect_main_window_back();
    ignored.push_back(drag.stored);
    EXPECT_EQ(app_->form().ignore_areas.get(), ignored);
  }
  EXPECT_EQ(control<QLineEdit>(w(), "monitor_area_entry")->text(), "100,100,900,700");
  EXPECT_TRUE(clear->isEnabled());
  EXPECT_EQ(clear->toolTip(), "Ignored: 200,150,400,250; 500,500,700,600");

  // Escape adds nothing.
  ASSERT_NE(press_set(ignore), nullptr);
  xdotool({"key", "Escape"});
  expect_main_window_back();
  EXPECT_EQ(app_->form().ignore_areas.get().size(), 2u);

  click(clear);
  ASSERT_TRUE(spin_until([&] { return app_->form().ignore_areas.get().empty(); }));
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_EQ(control<QLineEdit>(w(), "monitor_area_entry")->text(), "100,100,900,700");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(AppAreas, SameAsScreenshotCopiesEvenThePlaceholderAndLeavesTheWindowAlone) {
  // A real area first: with the placeholder already in both fields the copy could not be seen.
  app_->form().monitor_area_var.set("1,2,3,4");
  click(control<QPushButton>(w(), "same_as_screenshot_button"));
  ASSERT_TRUE(spin_until([&] {
    return control<QLineEdit>(w(), "monitor_area_entry")->text().toStdString() == kPlaceholder;
  }));
  EXPECT_EQ(control<QLineEdit>(w(), "screenshot_area_entry")->text().toStdString(), kPlaceholder);
  EXPECT_FALSE(w().isMinimized());
  EXPECT_EQ(app_->window_geometry_text(), kPlacedGeometry);
  EXPECT_TRUE(no_overlay_left());
}

struct ShowCase {
  const char* name;
  bool from_menu;  // View > Show Areas, else the "Show Area" button
  const char* closing_key;
};

class AppShowAreas : public AppAreas, public ::testing::WithParamInterface<ShowCase> {
 protected:
  void open_from_menu() {
    QAction* view = nullptr;
    for (QAction* menu : w().menuBar()->actions()) {
      if (qmrk::testing::shown_text(*menu) == "View") view = menu;
    }
    // A failed ASSERT leaves only this helper; the test body goes on and then fails at its own
    // wait for the overlay.
    ASSERT_NE(view, nullptr);
    // The entry's rectangle can be relied on only once the bar has been laid out; before that the
    // click could land beside it.
    qmrk::testing::wait_until_laid_out(*w().menuBar());
    click_at(w().menuBar()->mapToGlobal(w().menuBar()->actionGeometry(view).center()));
    QMenu* menu = view->menu();
    ASSERT_TRUE(spin_until([&] { return menu->isVisible(); })) << "the View menu did not open";
    click_at(menu->mapToGlobal(
        menu->actionGeometry(control<QAction>(w(), "show_areas_action")).center()));
  }
};

TEST_P(AppShowAreas, OutlinesBothAreasAtTheirPhysicalPixelsUntilAKey) {
  scale_ = 1.5;
  app_->form().screenshot_area_var.set("200,133,600,400");
  app_->form().monitor_area_var.set("700,400,900,600");
  // A known ground must be on the screen before the overlay opens, because the dimmed backdrop is
  // compared with it below: 0x80 is 128, and 128 * 7 / 10 gives 89 in whole numbers.
  qmrk::testing::set_root_colour(0x80);
  // Taken now, while the window still stands at its place; the point lies 40 pixels in from the
  // bottom left corner.
  const QPoint inside_main_window = w().geometry().bottomLeft() + QPoint(40, -40);
  if (GetParam().from_menu) {
    open_from_menu();
  } else {
    click(control<QPushButton>(w(), "show_area_button"));
  }
  QPointer<qmrk::AreaDisplayOverlay> overlay;
  ASSERT_TRUE(spin_until([&] {
    overlay = overlay_now<qmrk::AreaDisplayOverlay>();
    return overlay && overlay->isActiveWindow() && overlay->isFullScreen() && w().isMinimized();
  })) << "no area overlay with the focus over a minimised main window";
  EXPECT_EQ(overlay->layout().screens.front().scale, 1.5);

  // Screenshot area from (300,199) to (900,600); monitor area from (1050,600) to (1350,900).
  QImage shot;
  // One point on the left edge of each outline tells that both are drawn. Each turn takes a new
  // grab, and the last one serves all the pixel checks that follow.
  ASSERT_TRUE(spin_until([&] {
    shot = grab_screen(std::string("e2e-show-areas-") + GetParam().name);
    return is_yellow(shot.pixel(300, 400)) && is_yellow(shot.pixel(1050, 750));
  })) << "the outlines never appeared";
  // Without a compositor the overlay shows the screen dimmed as it was once the main window
  // had gone, not with the main window on it.
  EXPECT_TRUE(qmrk::testing::is_grey_near(shot.pixel(inside_main_window), 0x80 * 7 / 10))
      << std::hex << shot.pixel(inside_main_window);
  // Corners and edge points of both outlines, at the stored numbers times 1.5 with the fraction
  // dropped: 133 * 1.5 = 199.5 gives 199.
  for (const QPoint on :
       {QPoint(300, 199), QPoint(900, 600), QPoint(300, 400), QPoint(900, 400), QPoint(600, 199),
        QPoint(600, 600), QPoint(1050, 600), QPoint(1350, 900), QPoint(1200, 600)}) {
    EXPECT_TRUE(is_yellow(shot.pixel(on))) << on.x() << "," << on.y();
  }
  // These points lie 6 pixels to either side of an edge or well inside an area, so a thicker
  // outline or a filled area would fail here.
  for (const QPoint off :
       {QPoint(294, 400), QPoint(306, 450), QPoint(600, 193), QPoint(600, 606), QPoint(906, 400),
        QPoint(700, 450), QPoint(1200, 750), QPoint(1044, 750)}) {
    EXPECT_FALSE(is_yellow(shot.pixel(off))) << off.x() << "," << off.y();
  }

  // The counter must watch the overlay before the click is sent. Without proof that the press
  // arrived, an overlay that is still open would say nothing about right clicks.
  qmrk::testing::EventCounter right_presses(overlay, is_right_press);
  click_at({1600, 300}, 3);
  ASSERT_TRUE(spin_until([&] { return right_presses.count() > 0; }))
      << "the right click never arrived";
  QCoreApplication::processEvents();
  EXPECT_TRUE(overlay && overlay->isVisible()) << "a right click closed the overlay";
  EXPECT_TRUE(w().isMinimized());

  xdotool({"key", GetParam().closing_key});
  // The QPointer turns null when the overlay is deleted, so merely hiding it would not pass.
  EXPECT_TRUE(spin_until([&] { return overlay.isNull(); })) << "the key did not close the overlay";
  expect_main_window_back();
  EXPECT_EQ(control<QLineEdit>(w(), "screenshot_area_entry")->text(), "200,133,600,400");
  EXPECT_EQ(control<QLineEdit>(w(), "monitor_area_entry")->text(), "700,400,900,600");
}

INSTANTIATE_TEST_SUITE_P(Openings, AppShowAreas,
                         ::testing::Values(ShowCase{"Button", false, "q"},
                                           ShowCase{"ViewMenu", true, "Escape"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
