// The watch of the Auto Capture section, driven through its buttons, with real grabs of a
// window the test paints and the timers moved by the test.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// kScreenshotArea on a display of scale 1.
platform::ScreenRect screenshot_rect() { return {20, 30, 260, 190}; }

using Watch = CaptureRun;

// A start that is refused leaves everything idle and arms no tick.
struct Refusal {
  // Becomes the last part of the test's name, where the test library takes letters, digits and
  // underscores.
  const char* name;
  // False empties the save path entry after the setup has filled it.
  bool save_path;
  // False puts the placeholder back in the monitor area and leaves the screenshot area set.
  bool monitor_area;
  const char* auto_stop_minutes;  // nullptr: "Enable" left clear
  std::pair<std::string, std::string> box;
};

class WatchRefusal : public CaptureRun, public ::testing::WithParamInterface<Refusal> {};

// Each case begins with a setup that could start and then spoils one part of it, so the box can be
// traced to that part.
TEST_P(WatchRefusal, ShowsItsBoxAndLeavesTheWatchIdle) {
  const Refusal& refusal = GetParam();
  prepare_capture("0");
  if (!refusal.save_path) type_into(control<QLineEdit>(w(), "save_path_entry"), "");
  if (!refusal.monitor_area) app_->form().monitor_area_var.set(std::string(kAreaPlaceholder));
  if (refusal.auto_stop_minutes) {
    // Checked while the minutes were valid, then edited: the start reads them afresh.
    control<QCheckBox>(w(), "auto_stop_check")->click();
    // No box may have come from the click itself, or expect_boxes() below could not tell which
    // step showed it.
    ASSERT_TRUE(dialogs_.boxes.empty());
    type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"),
              refusal.auto_stop_minutes);
  }
  change_colour();
  // Two seconds would hold twenty ticks, so a tick armed in spite of the refusal would show in the
  // lines or the files.
  const auto lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_button"));
    advance(2s);
  });
  expect_boxes({refusal.box});
  expect_watch_buttons_idle();
  EXPECT_FALSE(app_->capture_controllers().countdown.countdown_active());
  EXPECT_EQ(count_lines(lines, "Started capture"), 0);
  EXPECT_EQ(saves(lines) + compared_passes(lines), 0);
  EXPECT_TRUE(saved_files().empty());
  // The path was emptied before the start, so the shots folder must not have been created either.
  if (!refusal.save_path) {
    EXPECT_FALSE(fs::exists(shots()));
  }
}

// The second case keeps a valid screenshot area and is still refused: a watch cannot do without an
// area to monitor.
INSTANTIATE_TEST_SUITE_P(
    Start, WatchRefusal,
    ::testing::Values(
        Refusal{"EmptySavePath", false, true, nullptr, {"Error", "Please select a save path"}},
        Refusal{"OnlyTheScreenshotArea",
                true,
                false,
                nullptr,
                {"Error", "Please set the monitor area"}},
        Refusal{"AutoStopMinutesNotANumber",
                true,
                true,
                "x",
                {"Invalid Input", "Please enter a valid number of minutes."}}),
    [](const auto& test) { return std::string(test.param.name); });

// Ticks come every 100 ms, so a second holds ten passes whether or not one of them saves. After
// the change the first tick saves and the other nine compare with the new picture, which gives one
// save.
TEST_F(Watch, IntervalZeroRunsAPassAtEveryTickAndASaveDoesNotSlowIt) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  EXPECT_TRUE(watching());
  // The first pass runs within the press: the file is there before the clock has moved.
  EXPECT_EQ(saved_files(), std::vector<std::string>{file_name("0")});

  const auto still = printed_during([&] { advance(1000ms); });
  EXPECT_EQ(compared_passes(still), 10);
  EXPECT_EQ(saves(still), 0);

  change_colour();
  const auto changed = printed_during([&] { advance(1000ms); });
  EXPECT_EQ(compared_passes(changed), 10);
  EXPECT_EQ(saves(changed), 1);
  EXPECT_EQ(saved_files(), (std::vector<std::string>{file_name("0"), file_name("1")}));
}

// A failed tick stops the watch and shows what failed; no tick follows.
struct FailedTick {
  // One input that the start lets through and the first tick fails on. named_in_box is the part of
  // the error text that tells the user which value was wrong.
  const char* name;
  const char* interval;
  const char* monitor_area;
  const char* named_in_box;
};

class WatchFailedTick : public CaptureRun, public ::testing::WithParamInterface<FailedTick> {};

// Unlike a refusal, the watch does start here: "Started capture" and "Stopped capture" are each
// printed once, and the error box has another opening.
TEST_P(WatchFailedTick, StopsTheWatchAndShowsTheError) {
  const FailedTick& failure = GetParam();
  prepare_capture(failure.interval);
  // Set in the form directly, after prepare_capture() has put a usable area there. In the interval
  // case this writes kMonitorArea, so the interval is the single fault.
  app_->form().monitor_area_var.set(failure.monitor_area);
  change_colour();
  const auto lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_button"));
    advance(2s);
  });
  // One box although two seconds have room for twenty ticks: a watch that went on would have
  // failed again. Being an ASSERT, it also guards the indexing below.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_TRUE(dialogs_.boxes[0].text.starts_with("Capture error: ")) << dialogs_.boxes[0].text;
  EXPECT_NE(dialogs_.boxes[0].text.find(failure.named_in_box), std::string::npos)
      << dialogs_.boxes[0].text;
  expect_watch_buttons_idle();
  EXPECT_EQ(count_lines(lines, "Started capture"), 1);
  EXPECT_EQ(count_lines(lines, "Stopped capture"), 1);
  // The failure comes before a comparison or a save is printed, so a failed pass counts as
  // neither.
  EXPECT_EQ(saves(lines) + compared_passes(lines), 0);
  EXPECT_TRUE(saved_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FirstTick, WatchFailedTick,
    ::testing::Values(FailedTick{"IntervalNotANumber", "abc", kMonitorArea, "'abc'"},
                      FailedTick{"MonitorAreaOffTheScreen", "0", "0,0,4000,200", "0,0,4000,200"}),
    [](const auto& test) { return std::string(test.param.name); });

// Zero is a valid number, so no box appears, unlike "x" in the refusals. The deadline is already
// reached at the start, and the watch must end before its first pass, which would otherwise save a
// file at once.
TEST_F(Watch, AutoStopOfZeroMinutesStopsBeforeTheFirstCapture) {
  prepare_capture("0");
  change_colour();
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "60");
  // Checking the box starts a countdown from the sixty minutes typed above, which the label shows
  // as one hour.
  control<QCheckBox>(w(), "auto_stop_check")->click();
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 01:00:00");
  // Edited with the countdown already running, so "Time's up!" below proves that the start takes
  // the minutes from the entry and not from the running countdown.
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "0");
  const auto lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_button"));
    advance(2s);
  });
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time's up!");
  expect_watch_buttons_idle();
  EXPECT_EQ(saves(lines) + compared_passes(lines), 0);
  EXPECT_TRUE(saved_files().empty());
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(Watch, StopDuringTheCountdownFreezesItsLabelAndTheNextStartArmsAFreshOne) {
  // No pass is due for a long while: only the countdown moves.
  prepare_capture("100000");
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "1");
  control<QCheckBox>(w(), "auto_stop_check")->click();
  advance(20s);  // the countdown runs without a watch; the start sets a fresh deadline
  press(control<QPushButton>(w(), "start_button"));
  // A full minute again. Had the start kept the countdown begun by the check box, twenty seconds
  // would be gone and the label would read 00:00:40.
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 00:01:00");
  advance(5s);
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 00:00:55");
  press(control<QPushButton>(w(), "stop_button"));
  // A countdown still running would have reached 00:00:45 by now.
  advance(10s);
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 00:00:55");
  expect_watch_buttons_idle();

  press(control<QPushButton>(w(), "start_button"));
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 00:01:00");
  // 59 seconds and then one more show both sides of the deadline: the watch is alive with a second
  // left and idle at zero.
  advance(59s);
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 00:00:01");
  EXPECT_TRUE(watching());
  advance(1s);
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time's up!");
  expect_watch_buttons_idle();
  EXPECT_NE(app_->window(), nullptr);  // "Close QMRK on completion" is clear
}

// 0.1 minutes are six seconds, so after two the label shows four. The box is cleared at that
// moment and the watch must outlive the old deadline.
TEST_F(Watch, ClearingEnableDuringAWatchEndsOnlyTheCountdown) {
  prepare_capture("0");
  change_colour();
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "0.1");
  control<QCheckBox>(w(), "auto_stop_check")->click();
  press(control<QPushButton>(w(), "start_button"));
  advance(2s);
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: 00:00:04");
  control<QCheckBox>(w(), "auto_stop_check")->click();
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: --:--:--");
  // Ten more seconds go well past the six-second deadline; all hundred ticks in them must still
  // make their pass.
  const auto lines = printed_during([&] { advance(10s); });
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: --:--:--");
  EXPECT_TRUE(watching());
  EXPECT_TRUE(control<QPushButton>(w(), "stop_button")->isEnabled());
  EXPECT_EQ(compared_passes(lines), 100);
  EXPECT_EQ(count_lines(lines, "Stopped capture"), 0);
}

TEST_F(Watch, FilesFollowTheScreenAndHoldTheScreenshotArea) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_EQ(saved_files(), std::vector<std::string>{file_name("0")});
  const platform::RgbImage first = painted_->expected(screenshot_rect());
  EXPECT_EQ(read_png(shots() / file_name("0")).rgb, first.rgb);
  EXPECT_EQ(read_png(shots() / file_name("0")).width, 240);
  advance(0ms);  // the window draws the counter as soon as the pass is done
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 1");

  advance(1s);
  EXPECT_EQ(saved_files().size(), 1u);

  change_colour();
  advance(100ms);
  ASSERT_EQ(saved_files(), (std::vector<std::string>{file_name("0"), file_name("1")}));
  EXPECT_EQ(read_png(shots() / file_name("1")).rgb, painted_->expected(screenshot_rect()).rgb);
  advance(1s);  // during a watch the counter is drawn once a second
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 2");

  // A reset during the watch: the numbers start again, without replacing a file.
  press(control<QPushButton>(w(), "reset_counter_button"));
  advance(1s);
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 0");
  advance(1s);
  EXPECT_EQ(saved_files().size(), 2u);
  change_colour();
  advance(100ms);
  EXPECT_EQ(saved_files(),
            (std::vector<std::string>{file_name("0-1"), file_name("0"), file_name("1")}));
  EXPECT_EQ(read_png(shots() / file_name("0")).rgb, first.rgb);
  EXPECT_EQ(read_png(shots() / file_name("0-1")).rgb, painted_->expected(screenshot_rect()).rgb);
  advance(1s);
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 1");
  EXPECT_TRUE(watching());
  EXPECT_EQ(app_->window_geometry_text(), kMainWindowGeometry);
}

// A paused watch is still a watch: Stop works, Start stays disabled, and one button both pauses
// and resumes. What pauses is the ticking, so twenty ticks' worth of time brings no pass.
TEST_F(Watch, PauseHoldsThePassesUntilResume) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  EXPECT_EQ(compared_passes(printed_during([&] { advance(500ms); })), 5);

  press(control<QPushButton>(w(), "pause_button"));
  EXPECT_EQ(control<QPushButton>(w(), "pause_button")->text(), "Resume");
  // The accessible name has to change along with the text, or a screen reader would go on
  // announcing "Pause".
  EXPECT_EQ(control<QPushButton>(w(), "pause_button")->accessibleName(), "Resume");
  EXPECT_TRUE(control<QPushButton>(w(), "pause_button")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(w(), "stop_button")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(w(), "start_button")->isEnabled());
  // Changed during the pause, so that the tick made by resuming has something to save.
  change_colour();
  const auto paused = printed_during([&] { advance(2s); });
  EXPECT_EQ(saves(paused) + compared_passes(paused), 0);
  EXPECT_EQ(saved_files().size(), 1u);

  // Resuming runs a tick at once, which finds the change made while paused.
  press(control<QPushButton>(w(), "pause_button"));
  EXPECT_EQ(control<QPushButton>(w(), "pause_button")->text(), "Pause");
  // No time has passed since the press, so the second file comes from the resuming tick itself.
  // The ten passes counted next are the regular ones after it.
  EXPECT_EQ(saved_files().size(), 2u);
  EXPECT_EQ(compared_passes(printed_during([&] { advance(1s); })), 10);

  // Stop ends a paused watch too.
  press(control<QPushButton>(w(), "pause_button"));
  press(control<QPushButton>(w(), "stop_button"));
  expect_watch_buttons_idle();
  const auto stopped = printed_during([&] { advance(2s); });
  EXPECT_EQ(saves(stopped) + compared_passes(stopped), 0);
}

// The ticks of all three change the window: none may come due once it is gone.
TEST_F(Watch, ClosingTheWindowEndsTheWatchTheCountdownAndTheIntermittentRun) {
  prepare_capture("0");
  type_into(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry"), "1");
  change_colour();
  control<QCheckBox>(w(), "auto_stop_check")->click();
  press(control<QPushButton>(w(), "start_button"));
  press(control<QPushButton>(w(), "start_intermittent_button"));
  // No tray on this display: nothing asks whether to keep watching there.
  ASSERT_EQ(app_->tray(), nullptr);
  press(control<QPushButton>(w(), "close_button"));
  ASSERT_EQ(app_->window(), nullptr);
  EXPECT_FALSE(watching());
  EXPECT_FALSE(app_->capture_controllers().countdown.countdown_active());
  EXPECT_FALSE(intermittent_running());
  const auto lines = printed_during([&] { advance(5s); });
  EXPECT_EQ(saves(lines) + compared_passes(lines), 0);
}

}  // namespace
}  // namespace qmrk::testing
