// What the window shows of a watch, and the options that make it visible and tunable: the
// status line, the live change meter, the Advanced part, the last capture and keeping the
// window out of its own pictures. Real grabs of a window the test paints; the timers are
// moved by the test.
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <memory>
#include <sstream>

#include "areas/overlay_window.h"
#include "capture/picture_preview.h"
#include "core/paths.h"
#include "e2e_watch/e2e_fixture.h"
#include "platform/window_presence.h"
#include "support/app_fixture.h"
#include "support/controls.h"
#include "support/window_state.h"
#include "ui/change_meter.h"
#include "ui/last_capture_button.h"
#include "ui/status_line.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A patch of a few letters: far below 1 % of the monitor area, far above the tolerance.
const QRect kLetters{40, 40, 12, 8};

class WatchView : public CaptureRun {
 protected:
  std::string status() { return control<ui::StatusLine>(w(), "status_line")->line().toStdString(); }
  std::string meter() { return control<QLabel>(w(), "change_meter_text")->text().toStdString(); }
  // What the meter says of the last pass: the window draws it with its next drawing, at most
  // one a second while watching.
  std::string last_pass_meter() { return change_meter_text(bar().back()); }
  bool meter_coloured() {
    return control<QLabel>(w(), "change_meter_text")->styleSheet().contains("#e65100");
  }
  const std::deque<ChangeReading>& bar() {
    return control<ui::ChangeBar>(w(), "change_bar")->readings();
  }
  void restart_with_profile(const std::string& record) {
    app_.reset();
    fs::create_directories(app_dir_data());
    std::ofstream(app_dir_data() / "settings.json")
        << "{\n    \"__last_selected__\": \"Work\",\n    \"Work\": " << record << "\n}";
    start_app();
  }
  std::string settings_text() {
    std::ifstream file(app_dir_data() / "settings.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

// The window draws what the watch tells it at most once a second: the start at once, the
// first pass as soon as it is done, then what the passes of each second found at its end.
TEST_F(WatchView, TheStatusLineAndTheMeterFollowTheWatchOnceASecond) {
  EXPECT_EQ(status(), "Idle");
  EXPECT_EQ(meter(), "no pass yet");
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  EXPECT_EQ(status(), "Watching since 14:05 (0 passes, no capture yet)") << "the start, at once";
  advance(0ms);
  EXPECT_EQ(status(), "Watching since 14:05 (1 pass, last capture 14:05:00)");
  EXPECT_EQ(meter(), "first picture of this area \u2014 saved");
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 1");

  advance(300ms);
  EXPECT_EQ(status(), "Watching since 14:05 (1 pass, last capture 14:05:00)")
      << "drawn again within the second";
  EXPECT_EQ(meter(), "first picture of this area \u2014 saved");
  ASSERT_EQ(bar().size(), 4u) << "every pass goes on the bar, drawn or not";
  advance(700ms);
  EXPECT_EQ(status(), "Watching since 14:05 (10 passes, last capture 14:05:00)");
  EXPECT_EQ(meter(), "changed 0.00 % \u2014 needs more than 51 %");
  EXPECT_FALSE(meter_coloured());
  EXPECT_EQ(app_->tray(), nullptr) << "without a tray host there is no icon, and no change";

  // A change seen by the last pass of a second is what the meter shows at its end.
  advance(850ms);
  change_colour();
  advance(150ms);
  EXPECT_EQ(meter(), "changed 100.00 % \u2014 needs more than 51 % \u2014 saved");
  EXPECT_TRUE(meter_coloured());
  ASSERT_GE(bar().size(), 20u);
  EXPECT_TRUE(std::any_of(bar().begin() + 10, bar().end(), [](const ChangeReading& reading) {
    return reading.saved && reading.above_threshold();
  }));
  EXPECT_FALSE(bar()[1].saved);
  EXPECT_EQ(control<ui::ChangeBar>(w(), "change_bar")->accessibleName().toStdString(), meter());
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 2");
  keep_screen("watch-above-threshold");

  // The sensitivity moves the threshold the meter names at the next drawing.
  app_->form().sensitivity_var.set(80);
  advance(1000ms);
  EXPECT_EQ(meter(), "changed 0.00 % \u2014 needs more than 21 %");
  EXPECT_FALSE(meter_coloured());
  painted_->paint_patch(QRect(10, 10, 60, 50), Qt::black);
  wait_until_painted();
  advance(1000ms);
  ASSERT_TRUE(bar().back().percent_changed);
  EXPECT_GT(*bar().back().percent_changed, 5.0);
  EXPECT_FALSE(bar().back().above_threshold());
  EXPECT_FALSE(meter_coloured());
  keep_screen("watch-below-threshold");

  press(control<QPushButton>(w(), "pause_button"));
  EXPECT_EQ(status(), "Paused: watching since 14:05 (41 passes, last capture 14:05:00)")
      << "a pause, at once";
  press(control<QPushButton>(w(), "stop_button"));
  EXPECT_EQ(status(), "Idle");
  EXPECT_EQ(control<ui::StatusLine>(w(), "status_line")->accessibleName().toStdString(), "Idle");
}

// The same on the real clock: a watch of a still area, ten passes a second, and the window
// draws its status line, its meter and its counter at most once a second.
TEST(WatchDrawing, OnTheRealClockEachPartIsDrawnAtMostOnceASecond) {
  TestFolder folder("qmrk-e2e-drawing");
  RecordingDialogs dialogs;
  Quellmark app(folder.services(dialogs));
  ui::MainWindow& window = *app.window();
  app.restore_window_geometry(kMainWindowGeometry);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  app.form().save_path_var.set((folder.path() / "shots").string());
  // The empty desktop left of the window: nothing there changes.
  app.form().monitor_area_var.set("0,600,200,800");
  app.form().screenshot_area_var.set("0,600,200,800");
  app.form().interval_var.set("0");
  const auto paints = [](QWidget* widget) {
    return std::make_unique<EventCounter>(
        widget, [](const QEvent& event) { return event.type() == QEvent::Paint; });
  };
  QTest::mouseClick(control<QPushButton>(window, "start_button"), Qt::LeftButton);
  ASSERT_TRUE(app.capture_controllers().watch.capture_active());
  // What the start itself draws is done with before counting.
  ASSERT_TRUE(wait_until([&] { return app.capture_controllers().watch.passes_run() >= 3; }));
  QElapsedTimer watched;
  watched.start();
  const int passes_before = app.capture_controllers().watch.passes_run();
  const auto status = paints(control<ui::StatusLine>(window, "status_line"));
  const auto meter = paints(control<QLabel>(window, "change_meter_text"));
  const auto bar = paints(control<ui::ChangeBar>(window, "change_bar"));
  const auto counter = paints(control<QLabel>(window, "captures_label"));
  ASSERT_TRUE(wait_until(
      [&] { return app.capture_controllers().watch.passes_run() >= passes_before + 30; }, 120000));
  const double seconds = static_cast<double>(watched.elapsed()) / 1000.0;
  const int most = static_cast<int>(seconds) + 2;
  EXPECT_GE(app.capture_controllers().watch.passes_run() - passes_before, 30);
  EXPECT_LE(status->count(), most) << "in " << seconds << " s";
  EXPECT_GE(status->count(), 1) << "the pass count went on changing, and was never drawn";
  EXPECT_LE(meter->count(), most) << "in " << seconds << " s";
  EXPECT_LE(bar->count(), most) << "in " << seconds << " s";
  EXPECT_LE(counter->count(), most) << "in " << seconds << " s";
  keep_screen("watch-drawn-once-a-second");
  QTest::mouseClick(control<QPushButton>(window, "stop_button"), Qt::LeftButton);
  EXPECT_EQ(control<ui::StatusLine>(window, "status_line")->line().toStdString(), "Idle");
}

// A first slide run at the written sensitivity: slide changes of a fifth of the area stay below
// the threshold, and once they have for ten seconds the meter says so, below itself, until the
// slider moves; then the next change is saved.
TEST_F(WatchView, SlideChangesLeftOutForAWhileAreToldBelowTheMeterUntilTheSliderMoves) {
  const char* const hint_text =
      "changes of up to 20.29 % were left out; move the slider to the right to catch them";
  const auto hint = [this, hint_text] { return w().findChild<QLabel*>(hint_text); };
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  advance(1000ms);
  ASSERT_EQ(saved_files().size(), 1u);

  painted_->paint_patch(QRect(20, 20, 90, 80),
                        Qt::black);  // a slide change of 18 % of the monitor area
  wait_until_painted();
  advance(5000ms);
  EXPECT_EQ(meter(), "changed 18.85 % \u2014 needs more than 51 %");
  painted_->paint_patch(QRect(20, 20, 97, 80), Qt::black);
  wait_until_painted();
  advance(4800ms);
  EXPECT_EQ(hint(), nullptr) << "not yet ten seconds";
  advance(1000ms);
  ASSERT_NE(hint(), nullptr);
  EXPECT_TRUE(hint()->isVisible());
  EXPECT_EQ(hint()->text(), hint_text);
  EXPECT_EQ(hint()->accessibleName(), hint_text);
  EXPECT_EQ(saved_files().size(), 1u);
  keep_screen("watch-left-out-hint");

  // Four pages to the right: at sensitivity 90 more than 11 % is saved.
  auto* slider = control<QSlider>(w(), "sensitivity_slider");
  QTest::keyClick(slider, Qt::Key_PageUp);
  EXPECT_EQ(hint(), nullptr) << "gone as the slider moves";
  for (int page = 0; page < 3; ++page) QTest::keyClick(slider, Qt::Key_PageUp);
  EXPECT_EQ(app_->form().sensitivity(), 90);
  advance(1000ms);
  EXPECT_EQ(saved_files().size(), 2u);
  EXPECT_EQ(hint(), nullptr);
  for (QLabel* label : control<QWidget>(w(), "change_meter")->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->isVisible() && label->text().startsWith("changes of up to"));
  }
  press(control<QPushButton>(w(), "stop_button"));
}

// A minimised window takes in every pass without showing it, and shows where the watch is
// once it is back: the same status line, meter and bar as a window that stayed open.
TEST_F(WatchView, AMinimisedWindowShowsTheLatestPassOnceItIsBack) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  minimise_and_wait(w());
  advance(300ms);
  change_colour();
  advance(100ms);
  advance(100ms);
  w().showNormal();
  ASSERT_TRUE(wait_until([this] { return w().isVisible() && !w().isMinimized(); }));
  EXPECT_EQ(status(), "Watching since 14:05 (6 passes, last capture 14:05:00)");
  EXPECT_EQ(control<ui::StatusLine>(w(), "status_line")->accessibleName().toStdString(), status());
  EXPECT_EQ(meter(), "changed 0.00 % \u2014 needs more than 51 %");
  EXPECT_FALSE(meter_coloured());
  ASSERT_EQ(bar().size(), 6u) << "every pass goes on the bar";
  EXPECT_TRUE(bar()[4].saved);
  EXPECT_EQ(control<ui::ChangeBar>(w(), "change_bar")->accessibleName().toStdString(), meter());

  // And then once a second again.
  advance(100ms);
  EXPECT_EQ(status(), "Watching since 14:05 (6 passes, last capture 14:05:00)");
  advance(1000ms);
  EXPECT_EQ(status(), "Watching since 14:05 (15 passes, last capture 14:05:00)");
  press(control<QPushButton>(w(), "stop_button"));
  EXPECT_EQ(status(), "Idle");
}

// A line longer than the room ends in "...", drawn as a label holding the shortened text
// draws it; the whole line stays its tooltip and accessible name.
TEST_F(WatchView, ALongStatusLineIsCutWhereTheRoomEnds) {
  auto* line = control<ui::StatusLine>(w(), "status_line");
  const QString long_line = "Watching since 14:05 (12 passes, last capture 14:05:00) \u00b7 " +
                            QString("Intermittent: next in 3 s, pass 4 of 10 ").repeated(6);
  // Trouble gives the line another style sheet, so the cut is checked in both looks.
  for (const bool trouble : {false, true}) {
    line->show_line(long_line, trouble);
    const QString shown =
        line->fontMetrics().elidedText(long_line, Qt::ElideRight, line->contentsRect().width());
    // Makes sure that the text really is too long; a line that fits would make the comparison
    // below prove nothing about the cut.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    QLabel label(shown);
    // Font, style, alignment and size are taken from the line, so a difference in the pixels can
    // come only from how the text is drawn.
    label.setFont(line->font());
    label.setStyleSheet(line->styleSheet());
    label.setAlignment(line->alignment());
    label.resize(line->size());
    // Both grabs are brought to one format, because images in different formats do not compare as
    // equal.
    const auto pixels = [](QWidget& widget) {
      return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(pixels(*line), pixels(label)) << "trouble " << trouble;
    EXPECT_EQ(line->accessibleName(), long_line);
    EXPECT_EQ(line->toolTip(), long_line);
  }
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  // The counter has to be gone before the widget is or leave it on its own: Qt drops a filter when
  // the filter object is destroyed, so a counter declared after its widget is fine.
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  // Returning false passes the event on, so the widget still paints and counting changes nothing.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(WatchView, TheBarRepaintsOnlyWhenItsPictureChanges) {
  ui::ChangeBar bar;
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  const ChangeReading still{0.0, 51, false, false};
  for (std::size_t i = 0; i < ui::ChangeBar::kPassesShown; ++i) bar.add(still);
  const PaintCounter counter(bar);
  const auto paints_after = [&](const ChangeReading& reading) {
    const int before = counter.paints;
    bar.add(reading);
    bar.show_changes();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return counter.paints - before;
  };
  bar.show_changes();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(paints_after(still), 0) << "a full bar of equal readings and one more";
  EXPECT_GT(paints_after({0.5, 51, false, false}), 0);
  // The other reading moves left with every pass, and the pass that pushes it off the bar
  // changes the picture too.
  for (std::size_t pass = 1; pass <= ui::ChangeBar::kPassesShown; ++pass) {
    ASSERT_GT(paints_after(still), 0) << "pass " << pass << " after the other reading";
  }
  EXPECT_EQ(paints_after(still), 0) << "the bar is all alike again";
  EXPECT_EQ(bar.readings().size(), ui::ChangeBar::kPassesShown);
}

TEST_F(WatchView, AFailureThatStoppedTheWatchStaysOnTheStatusLineUntilTheNextStart) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_TRUE(watching());
  // The save folder vanishes, and a file takes its name.
  fs::remove_all(shots());
  std::ofstream(shots()) << "not a folder";
  // A pass touches the save folder when it has something to save, so without a change the missing
  // folder would go unnoticed.
  change_colour();
  advance(100ms);
  ASSERT_FALSE(watching());
  EXPECT_TRUE(status().starts_with("Idle \u00b7 Watch stopped at 14:05:00: Capture error: "))
      << status();
  // The style sheet's colour marks the line as trouble; the next start must take it away again.
  EXPECT_TRUE(control<ui::StatusLine>(w(), "status_line")->styleSheet().contains("#b71c1c"));
  advance(5s);
  EXPECT_TRUE(status().starts_with("Idle \u00b7 Watch stopped")) << status();

  // The file in the way has to go, or the first pass of the new start would fail just as the last
  // one did.
  fs::remove(shots());
  press(control<QPushButton>(w(), "start_button"));
  EXPECT_TRUE(status().starts_with("Watching since 14:05")) << status();
  EXPECT_FALSE(control<ui::StatusLine>(w(), "status_line")->styleSheet().contains("#b71c1c"));
}

TEST_F(WatchView, AnOwnThresholdBelowOnePercentCapturesWhatTheSliderCannotAndStaysWithTheProfile) {
  restart_with_profile(R"({"save_path": "", "sensitivity": 100, "min_interval": 0.0})");
  prepare_capture("0");
  auto* slider = control<QSlider>(w(), "sensitivity_slider");
  auto* own = control<QCheckBox>(w(), "own_threshold_check");
  auto* threshold = control<QDoubleSpinBox>(w(), "min_changed_percent_spin");
  EXPECT_FALSE(own->isChecked());
  EXPECT_FALSE(threshold->isEnabled());
  EXPECT_EQ(threshold->value(), 1.0) << "it shows what the slider gives";
  EXPECT_EQ(control<QSpinBox>(w(), "pixel_tolerance_spin")->value(), 10);

  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  painted_->paint_patch(kLetters, Qt::black);
  wait_until_painted();
  advance(100ms);
  EXPECT_EQ(saved_files().size(), 1u) << "at sensitivity 100 the letters are too few";
  EXPECT_TRUE(last_pass_meter().ends_with("% \u2014 needs more than 1 %")) << last_pass_meter();

  // The Advanced part, opened and used as a user does.
  auto* toggle = control<QToolButton>(w(), "advanced_toggle");
  EXPECT_FALSE(control<QWidget>(w(), "advanced_details")->isVisible());
  press(toggle);
  EXPECT_TRUE(control<QWidget>(w(), "advanced_details")->isVisible());
  press(own);
  EXPECT_TRUE(threshold->isEnabled());
  EXPECT_FALSE(slider->isEnabled()) << "the slider decides nothing now";
  EXPECT_EQ(app_->form().min_changed_percent.get(), 1.0);
  threshold->selectAll();
  QTest::keyClicks(threshold, "0.25");
  EXPECT_EQ(app_->form().min_changed_percent.get(), 0.25);

  painted_->paint_patch(kLetters.translated(100, 60), Qt::black);
  wait_until_painted();
  advance(100ms);
  ASSERT_EQ(saved_files().size(), 2u);
  EXPECT_TRUE(last_pass_meter().ends_with("% \u2014 needs more than 0.25 % \u2014 saved"))
      << last_pass_meter();
  press(control<QPushButton>(w(), "stop_button"));

  // Kept at the end of the profile, and back with it at the next start.
  press(control<QPushButton>(w(), "save_button"));
  const std::string saved = settings_text();
  EXPECT_NE(saved.find("        },\n        \"min_changed_percent\": 0.25\n    },"),
            std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("pixel_tolerance"), std::string::npos) << "the default is not written";
  app_.reset();
  start_app();
  EXPECT_TRUE(control<QCheckBox>(w(), "own_threshold_check")->isChecked());
  EXPECT_EQ(control<QDoubleSpinBox>(w(), "min_changed_percent_spin")->value(), 0.25);
  EXPECT_FALSE(control<QSlider>(w(), "sensitivity_slider")->isEnabled());

  // Cleared, the slider decides again, and the member goes from the profile.
  press(control<QToolButton>(w(), "advanced_toggle"));
  press(control<QCheckBox>(w(), "own_threshold_check"));
  EXPECT_EQ(app_->form().min_changed_percent.get(), std::nullopt);
  EXPECT_TRUE(control<QSlider>(w(), "sensitivity_slider")->isEnabled());
  press(control<QPushButton>(w(), "save_button"));
  EXPECT_EQ(settings_text().find("min_changed_percent"), std::string::npos);
}

// The options for slides: in the Advanced part and the Intermittent section, named by their
// text, and each reaches the form.
TEST_F(WatchView, TheSlideOptionsAreThereByTheirTextAndReachTheForm) {
  press(control<QToolButton>(w(), "advanced_toggle"));
  struct Check {
    const char* name;
    const char* text;
    const Observable<bool>& value;
  };
  const Check checks[] = {
      {"compare_colour_check", "Count colour changes", app_->form().compare_colour},
      {"skip_single_colour_check", "Skip single-colour pictures", app_->form().skip_single_colour},
      {"skip_repeats_check", "Skip pictures already saved in this run", app_->form().skip_repeats},
      {"save_every_time_check", "Save every time", app_->form().save_every_time},
  };
  for (const Check& check : checks) {
    auto* box = control<QCheckBox>(w(), check.name);
    EXPECT_EQ(box->text().toStdString(), check.text);
    EXPECT_EQ(box->accessibleName().toStdString(), check.text);
    EXPECT_TRUE(box->isVisible()) << check.name;
    // On its box: a check box that spans the row takes clicks only on its box and text.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(check.value.get()) << check.name;
  }
  auto* settle = control<QDoubleSpinBox>(w(), "settle_seconds_spin");
  EXPECT_EQ(settle->accessibleName().toStdString(), "Save once the area has been still for:");
  settle->selectAll();
  QTest::keyClicks(settle, "1.5");
  EXPECT_EQ(app_->form().settle_seconds.get(), 1.5);
  keep_screen("advanced-slide-options");
}

TEST_F(WatchView, ThePixelToleranceReachesTheComparison) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  press(control<QToolButton>(w(), "advanced_toggle"));
  auto* tolerance = control<QSpinBox>(w(), "pixel_tolerance_spin");
  tolerance->selectAll();
  QTest::keyClicks(tolerance, "255");
  EXPECT_EQ(app_->form().pixel_tolerance.get(), 255);
  change_colour();
  const auto lines = printed_during([&] { advance(100ms); });
  EXPECT_EQ(count_lines(lines, "Pixel tolerance: 255"), 1);
  EXPECT_EQ(count_lines(lines, "Changed pixels: 0"), 1) << "no pixel can differ by more";
  EXPECT_EQ(saves(lines), 0);
}

TEST_F(WatchView, TheLastCaptureShowsItsPreviewAndOpensWithTheSystemsViewer) {
  app_.reset();
  std::vector<std::string> opened;
  services_.open_folder = [&opened](const std::string& path) { opened.push_back(path); };
  start_app();
  auto* preview = control<ui::LastCaptureButton>(w(), "last_capture_button");
  auto* menu_entry = control<QAction>(w(), "open_last_capture_action");
  EXPECT_FALSE(preview->isEnabled());
  EXPECT_FALSE(menu_entry->isEnabled());
  const int height_without_preview = preview->sizeHint().height();

  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  press(control<QPushButton>(w(), "stop_button"));
  EXPECT_TRUE(preview->isEnabled());
  EXPECT_TRUE(menu_entry->isEnabled());
  EXPECT_EQ(preview->toolTip().toStdString(), file_name("0"));
  ASSERT_TRUE(wait_until([&] { return preview->shows_preview(); }));
  const QSize shown = preview->icon().actualSize(ui::LastCaptureButton::kPreviewSize);
  EXPECT_EQ(shown, QSize(40, 27)) << "240 x 160 kept in proportion";
  EXPECT_EQ(preview->sizeHint().height(), height_without_preview)
      << "the first preview made the row taller and moved the sections above it";

  press(preview);
  menu_entry->trigger();
  const std::string first = path_to_utf8(shots() / file_name("0"));
  EXPECT_EQ(opened, (std::vector<std::string>{first, first}));

  press(control<QPushButton>(w(), "single_shot_button"));
  EXPECT_EQ(preview->toolTip().toStdString(), "capture_20250302_140500_single.png");
  fs::remove(shots() / "capture_20250302_140500_single.png");
  press(preview);
  expect_boxes({{"Warning", "The last capture is no longer there: " +
                                path_to_utf8(shots() / "capture_20250302_140500_single.png")}});
  EXPECT_EQ(opened.size(), 2u);
}

// A preview comes from the pixels in memory, not from the file, and only once the window is
// there to show it: a watch left minimised makes none.
TEST_F(WatchView, TheLastCapturesPreviewIsMadeFromMemoryOnceTheWindowIsBack) {
  auto* preview = control<ui::LastCaptureButton>(w(), "last_capture_button");
  prepare_capture("0");
  change_colour();
  minimise_and_wait(w());
  press(control<QPushButton>(w(), "start_button"));
  press(control<QPushButton>(w(), "stop_button"));
  ASSERT_TRUE(preview->isEnabled());
  ASSERT_TRUE(wait_until([&] { return preview->preview_waits_for_window(); }));
  EXPECT_FALSE(preview->shows_preview()) << "made while nobody could see it";
  // Gone from the folder: the preview cannot have come from the file.
  const QImage saved(QString::fromStdString(path_to_utf8(shots() / file_name("0"))));
  ASSERT_FALSE(saved.isNull());
  fs::remove(shots() / file_name("0"));
  w().showNormal();
  ASSERT_TRUE(wait_until([&] { return preview->shows_preview(); }));
  EXPECT_EQ(preview->previews_read_from_files(), 0);
  EXPECT_EQ(preview->icon().actualSize(ui::LastCaptureButton::kPreviewSize), QSize(40, 27));
  // The file's pixels, averaged down.
  const QImage rgb = saved.convertToFormat(QImage::Format_RGB888);
  platform::RgbImage pixels{rgb.width(), rgb.height(), {}};
  for (int y = 0; y < rgb.height(); ++y) {
    pixels.rgb.insert(pixels.rgb.end(), rgb.constScanLine(y),
                      rgb.constScanLine(y) + rgb.width() * 3);
  }
  const platform::RgbImage expected = capture::preview_of(pixels, 48, 27);
  const QImage shown =
      preview->icon().pixmap(QSize(40, 27)).toImage().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(shown.size(), QSize(expected.width, expected.height));
  for (int y = 0; y < shown.height(); ++y) {
    ASSERT_TRUE(std::equal(shown.constScanLine(y), shown.constScanLine(y) + shown.width() * 3,
                           expected.rgb.begin() + y * expected.width * 3))
        << "row " << y;
  }
}

// "Show Area" and "Set" during a watch: the overlays dim the screen and draw on it, and nothing
// of that is saved; the watch goes on from what the screen shows once they are gone.
TEST_F(WatchView, WhileAnAreaOverlayIsOpenTheWatchHoldsAndGoesOnFromANewReference) {
  // An ordinary window, which the overlays cover (the painted one stays above them).
  QWidget plain;
  plain.setAutoFillBackground(true);
  const auto fill = [&plain](const QColor& colour) {
    QPalette palette = plain.palette();
    palette.setColor(QPalette::Window, colour);
    plain.setPalette(palette);
  };
  fill(Qt::white);
  plain.setGeometry(500, 100, 300, 200);
  plain.show();
  const platform::ScreenRect monitor{550, 150, 750, 250};
  const auto all_of_colour = [&](const platform::RgbImage& image, const QColor& colour) {
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
      if (image.rgb[i] != colour.red() || image.rgb[i + 1] != colour.green() ||
          image.rgb[i + 2] != colour.blue()) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(wait_until([&] { return all_of_colour(grabber_->grab(monitor), Qt::white); }));
  const auto shown_overlay = []() -> OverlayWindow* {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* overlay = dynamic_cast<OverlayWindow*>(window); overlay && overlay->isVisible()) {
        return overlay;
      }
    }
    return nullptr;
  };
  prepare_capture("0");
  app_->form().monitor_area_var.set("550,150,750,250");
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_EQ(saved_files().size(), 1u);
  const std::pair<const char*, std::function<void()>> overlays[] = {
      {"Show Area", [&] { press(control<QPushButton>(w(), "show_area_button")); }},
      {"Set",
       [&] {
         press(control<QPushButton>(w(), "set_monitor_area_button"));
         advance(1s);  // passes run while the window goes down, then the overlay comes
       }},
  };
  for (const auto& [button, open] : overlays) {
    SCOPED_TRACE(button);
    open();
    OverlayWindow* overlay = nullptr;
    ASSERT_TRUE(wait_until([&] {
      overlay = shown_overlay();
      return overlay != nullptr && !all_of_colour(grabber_->grab(monitor), Qt::white);
    })) << "no overlay on the screen";
    for (int pass = 0; pass < 5; ++pass) {
      advance(100ms);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(saved_files().size(), 1u) << "the overlay is no change";
    ASSERT_FALSE(bar().empty());
    EXPECT_TRUE(bar().back().held);

    QTest::keyClick(overlay, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([&] {
      return shown_overlay() == nullptr && w().isVisible() && !w().isMinimized() &&
             all_of_colour(grabber_->grab(monitor), Qt::white);
    })) << "the overlay stayed, or the screen did not come back";
    advance(100ms);
    EXPECT_EQ(last_pass_meter(), "new reference after the overlay \u2014 nothing saved");
    for (int pass = 0; pass < 3; ++pass) {
      advance(100ms);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(saved_files().size(), 1u);
    EXPECT_EQ(last_pass_meter(), "changed 0.00 % \u2014 needs more than 51 %");
  }
  fill(Qt::darkBlue);
  ASSERT_TRUE(wait_until([&] { return all_of_colour(grabber_->grab(monitor), Qt::darkBlue); }));
  advance(100ms);
  EXPECT_EQ(saved_files().size(), 2u) << "after the overlays the watch compares again";
}

// The whole screen watched with the program's window open on it, at the finest threshold a
// user sets: the window's own drawing, and the window moved or minimised, are no change.
class OwnWindows : public WatchView {
 protected:
  static constexpr const char* kWholeScreen = "0,0,1920,1080";

  void SetUp() override {
    WatchView::SetUp();
    prepare_capture("0");
    app_->form().monitor_area_var.set(kWholeScreen);
    app_->form().screenshot_area_var.set(kWholeScreen);
    app_->form().min_changed_percent.set(0.01);
    change_colour();
  }

  platform::ScreenRect window_frame() {
    const QRect frame = w().frameGeometry();
    return {frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()};
  }
  // A second of passes, then one more that sees whatever the window redrew meanwhile.
  void run_a_second_and_let_the_window_redraw() {
    const platform::RgbImage before = grabber_->grab(window_frame());
    advance(1s);
    ASSERT_TRUE(wait_until([&] { return grabber_->grab(window_frame()).rgb != before.rgb; }))
        << "the window showed nothing new of a second of passes";
    advance(100ms);
  }
  // Moved by the window manager (the window's own top-left corner, inside the frame), as a
  // user drags it, and waits until Qt has heard of it.
  void move_window_to(int x, int y) {
    const std::string command = "xdotool windowmove " + std::to_string(w().winId()) + " " +
                                std::to_string(x) + " " + std::to_string(y);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(wait_until([&] { return w().geometry().topLeft() == QPoint(x, y); }))
        << "the window stands at " << w().geometry().x() << "," << w().geometry().y();
  }
};

TEST_F(OwnWindows, WhatOnlyTheProgramsWindowDrewSavesNothingAndTheMeterSaysItWasLeftOut) {
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_EQ(saved_files().size(), 1u);
  EXPECT_EQ(last_pass_meter(),
            "first picture of this area \u2014 own window left out \u2014 saved");
  // The picture still shows the window, as the screen does: its frame's title, which the
  // window's redraws since (the meter telling of the written file) leave alone.
  const platform::RgbImage shown = grabber_->grab(window_frame());
  const platform::RgbImage saved = read_png(shots() / file_name("0"));
  const platform::ScreenRect frame = window_frame();
  const int title_rows = w().geometry().top() - frame.y1;
  ASSERT_GT(title_rows, 0);
  for (int y = 0; y < title_rows; ++y) {
    const auto row = shown.rgb.begin() + static_cast<std::ptrdiff_t>(y) * shown.width * 3;
    const auto in_saved = saved.rgb.begin() +
                          (static_cast<std::ptrdiff_t>(frame.y1 + y) * saved.width + frame.x1) * 3;
    ASSERT_TRUE(std::equal(row, row + shown.width * 3, in_saved)) << "row " << y;
  }

  for (int second = 0; second < 3; ++second) run_a_second_and_let_the_window_redraw();
  EXPECT_EQ(saved_files().size(), 1u) << "the status line, the meter and the bar are no change";
  EXPECT_TRUE(last_pass_meter().starts_with("changed 0.00 % \u2014 needs more than 0.01 %"))
      << last_pass_meter();
  EXPECT_TRUE(last_pass_meter().ends_with(" \u2014 own window left out")) << last_pass_meter();
  keep_screen("watch-own-window-left-out");

  // Dragged elsewhere in the area: neither where it went nor what it uncovered is a change.
  move_window_to(300, 250);
  for (int pass = 0; pass < 5; ++pass) {
    advance(100ms);
    QCoreApplication::processEvents();
  }
  run_a_second_and_let_the_window_redraw();
  EXPECT_EQ(saved_files().size(), 1u);

  // What changes beside it still counts, and once it is down nothing of it is left out.
  change_colour();
  advance(100ms);
  EXPECT_EQ(saved_files().size(), 2u);
  EXPECT_TRUE(last_pass_meter().ends_with("own window left out \u2014 saved")) << last_pass_meter();
  // The window manager animates the frame away after it said the window is minimised.
  const auto native = static_cast<std::uintptr_t>(w().winId());
  minimise_and_wait(w());
  ASSERT_TRUE(wait_until([&] {
    advance(100ms);
    return !platform::window_on_screen(native);
  }));
  for (int pass = 0; pass < 3; ++pass) {
    advance(100ms);
    QCoreApplication::processEvents();
  }
  // Past the whole grab that comes every ten seconds, whatever was drawn.
  advance(10s);
  EXPECT_EQ(saved_files().size(), 2u) << "what the window uncovered is not a change";
  w().showNormal();
  ASSERT_TRUE(wait_until([this] { return w().isVisible() && !w().isMinimized(); }));
  EXPECT_EQ(last_pass_meter(), "changed 0.00 % \u2014 needs more than 0.01 %");
}

// On a display whose openbox animates a window going down and coming back (animateIconify on,
// test_e2e_watch_animated): the frame, shrunk to its title bar, moves down the screen outside
// where the window stood, in the window manager's own time. The watch holds meanwhile and
// takes a new reference after it, so neither way saves anything of a still desktop.
using OwnWindowsAnimated = OwnWindows;

TEST_F(OwnWindowsAnimated, MinimisingAndRestoringTheWindowSaveNothing) {
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_EQ(saved_files().size(), 1u);
  run_a_second_and_let_the_window_redraw();
  const auto native = static_cast<std::uintptr_t>(w().winId());
  const auto held_for_the_window = [this] {
    return std::any_of(bar().begin(), bar().end(), [](const ChangeReading& reading) {
      return reading.held && reading.hold_reason == HoldReason::own_window;
    });
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Passes run, one every few milliseconds, while the window manager takes the window down.
    w().showMinimized();
    ASSERT_TRUE(wait_until([&] {
      advance(100ms);
      return w().isMinimized() && !platform::window_on_screen(native);
    })) << "the window manager never took the window down";
    for (int pass = 0; pass < 5; ++pass) {
      advance(100ms);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(saved_files().size(), 1u) << "the window going down was taken as a change";

    w().showNormal();
    ASSERT_TRUE(wait_until([&] {
      advance(100ms);
      return w().isVisible() && !w().isMinimized() &&
             platform::window_frame_on_screen(native) == window_frame();
    })) << "the window manager never put the window back";
    for (int pass = 0; pass < 5; ++pass) {
      advance(100ms);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(saved_files().size(), 1u) << "the window coming back was taken as a change";
    if (round == 0) keep_screen("watch-after-own-window-came-back");
  }
  EXPECT_TRUE(held_for_the_window());
  EXPECT_TRUE(last_pass_meter().starts_with("changed 0.00 % \u2014 needs more than 0.01 %"))
      << last_pass_meter();

  // After the window manager is done, the watch compares again.
  change_colour();
  ASSERT_TRUE(wait_until([&] {
    advance(100ms);
    return saved_files().size() == 2u;
  })) << "a change after the window came back was not saved";
}

// The screenshot area covers part of the main window; its picture must show what lies below.
class HideWhileCapturing : public WatchView {
 protected:
  // The same rectangle twice, as text for the form and as numbers for the grabber; the two must be
  // changed together. The main window spans x 800 to 1824 and y 200 to 968, so the area lies
  // wholly inside it.
  static constexpr const char* kCoveredArea = "900,400,1100,500";
  const platform::ScreenRect covered{900, 400, 1100, 500};

  // Takes the reference picture with the window hidden and then puts the window back. The area
  // goes into the form after prepare_capture(), which would overwrite it; the monitor area stays
  // on the painted window.
  void SetUp() override {
    WatchView::SetUp();
    prepare_capture("0");
    app_->form().screenshot_area_var.set(kCoveredArea);
    change_colour();
    // What the screen shows there without the window.
    const auto native = static_cast<std::uintptr_t>(w().winId());
    w().hide();
    // hide() returns before the screen has changed, so a grab made at once could still show the
    // window.
    ASSERT_TRUE(wait_until([&] { return !platform::window_on_screen(native); }));
    below_ = grabber_->grab(covered);
    w().show();
    app_->restore_window_geometry(kMainWindowGeometry);
    // Waits for the place and for the pixels. A window that is placed but not yet drawn would
    // leave the background in view, and a capture could then match below_ without hiding anything.
    ASSERT_TRUE(wait_until([&] {
      return app_->window_geometry_text() == kMainWindowGeometry &&
             grabber_->grab(covered).rgb != below_.rgb;
    }));
  }

  // Checks Qt's own state, the geometry and the native window, since a window can be visible to Qt
  // before the screen shows it, or come back in another place.
  void expect_window_back() {
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(wait_until([&] { return app_->window_geometry_text() == kMainWindowGeometry; }))
        << app_->window_geometry_text();
    const auto native = static_cast<std::uintptr_t>(w().winId());
    EXPECT_TRUE(wait_until([&] { return platform::window_on_screen(native); }));
  }

  platform::RgbImage below_;
};

TEST_F(HideWhileCapturing, ASingleShotShowsWhatLiesBelowTheWindow) {
  press(control<QPushButton>(w(), "single_shot_button"));
  // The counterpart to the check below: if the picture equalled below_ even here, hiding would
  // prove nothing.
  EXPECT_NE(read_png(shots() / "capture_20250302_140500_single.png").rgb, below_.rgb)
      << "unchecked, the window is in the picture";

  press(control<QCheckBox>(w(), "hide_while_capturing_check"));
  press(control<QPushButton>(w(), "single_shot_button"));
  // The stamp is the same for both shots, so the second gets "-1" after its name.
  EXPECT_EQ(read_png(shots() / "capture_20250302_140500_single-1.png").rgb, below_.rgb);
  expect_window_back();
}

TEST_F(HideWhileCapturing, ASavedPassShowsWhatLiesBelowAndAPassThatSavesNothingHidesNothing) {
  press(control<QCheckBox>(w(), "hide_while_capturing_check"));
  // Created after SetUp() has done its own hiding, so the count starts at zero.
  const EventCounter hides(&w(), [](const QEvent& event) { return event.type() == QEvent::Hide; });
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_EQ(saved_files(), std::vector<std::string>{file_name("0")});
  EXPECT_EQ(read_png(shots() / file_name("0")).rgb, below_.rgb);
  advance(1s);
  // The start and the second after it make eleven passes, and just the first one saves. Hiding on
  // each pass would make the window flicker ten times a second.
  EXPECT_EQ(hides.count(), 1) << "only the pass that saved";
  expect_window_back();

  // A window elsewhere stays where it is.
  app_->form().screenshot_area_var.set(kScreenshotArea);
  // This change makes a pass save again, now with an area that ends at x = 260, far left of the
  // window at x = 800. The window is not in the picture, so the count of hides must not grow.
  change_colour();
  advance(100ms);
  EXPECT_EQ(saved_files().size(), 2u);
  EXPECT_EQ(hides.count(), 1);
}

}  // namespace
}  // namespace qmrk::testing
