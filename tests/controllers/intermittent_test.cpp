#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controllers_fixture.h"
#include "support/log_capture.h"

namespace qmrk::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class IntermittentTest : public ControllersTest {
 protected:
  void start_run(const std::string& every_seconds, const std::string& for_minutes) {
    set_capture_settings();
    form.intermittent_seconds.set(every_seconds);
    form.intermittent_minutes.set(for_minutes);
    // Taken before the start, so that the offsets count from the moment the run is armed.
    run_start = now();
    controllers.intermittent.start_intermittent_capture();
  }
  // When each pass started, in seconds since the run started.
  std::vector<double> pass_offsets() const {
    std::vector<double> offsets;
    for (const double time : host.pass_times) offsets.push_back(time - run_start);
    return offsets;
  }

  double run_start = 0;
};

TEST_F(IntermittentTest, RunsAPassEveryPeriodAndEndsByItselfAfterItsLength) {
  ::qmrk::testing::LogCapture logged;
  start_run("5", "1");
  EXPECT_TRUE(controllers.intermittent.intermittent_active());
  EXPECT_NE(controllers.intermittent.next_capture_job(), 0u);
  EXPECT_THAT(host.intermittent_buttons, ElementsAre(true));
  EXPECT_EQ(passes(), 0u);  // the first pass comes after one period

  // Twice the length of the run, so a pass after its end would show up in the list.
  advance(seconds(120));
  const std::string output = logged.text();

  // The slot that falls exactly on the end still runs: 60 s / 5 s gives 12 passes, the last one at
  // 60 s.
  EXPECT_THAT(pass_offsets(), ElementsAre(5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60));
  EXPECT_FALSE(controllers.intermittent.intermittent_active());
  EXPECT_EQ(controllers.intermittent.next_capture_job(), 0u);
  EXPECT_THAT(host.intermittent_buttons, ElementsAre(true, false));
  EXPECT_THAT(output, HasSubstr("Intermittent capture finished"));
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// "Save every time" makes each pass of the run one that saves whatever changed, read afresh
// at every pass; the watch's passes stay change-gated.
TEST_F(IntermittentTest, SaveEveryTimeMakesEachPassSave) {
  start_run("5", "1");
  advance(seconds(10));
  form.save_every_time.set(true);
  advance(seconds(10));
  start_watch("0");
  advance(std::chrono::milliseconds(100));
  controllers.watch.stop_capture();
  EXPECT_THAT(host.saving_passes, ElementsAre(false, false, true, true, false, false));
}

// 0.1 has no exact binary form, so the slot at the very end of the 3 s is the one that rounding
// could lose; all 30 must run.
TEST_F(IntermittentTest, PeriodsThatDoNotDivideTheLengthKeepTheirSlots) {
  start_run("0.1", "0.05");  // 30 passes in 3 s
  advance(seconds(10));
  EXPECT_EQ(passes(), 30u);
  start_run("7", "1");  // 56 s is the last slot within the minute
  advance(seconds(120));
  // The second run adds 8 passes to the 30 of the first: 7 * 8 = 56 s fits in the minute, 7 * 9 =
  // 63 s does not.
  EXPECT_EQ(passes(), 38u);
  EXPECT_DOUBLE_EQ(pass_offsets().back(), 56);
}

TEST_F(IntermittentTest, StopBeforeTheFirstPassRunsNone) {
  start_run("5", "1");
  // One second short of the first slot at 5 s.
  advance(seconds(4));
  controllers.intermittent.stop_intermittent_capture();

  EXPECT_FALSE(controllers.intermittent.intermittent_active());
  EXPECT_EQ(controllers.intermittent.next_capture_job(), 0u);
  EXPECT_THAT(host.intermittent_buttons, ElementsAre(true, false));
  advance(seconds(120));
  EXPECT_EQ(passes(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
}

// A stop without a run still reports the inactive state to the view, but writes nothing to the log
// and opens no box.
TEST_F(IntermittentTest, StopWithNothingArmedOnlyClearsTheState) {
  ::qmrk::testing::LogCapture logged;
  controllers.intermittent.stop_intermittent_capture();
  const std::string output = logged.text();

  EXPECT_FALSE(controllers.intermittent.intermittent_active());
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(output, "");
  EXPECT_THAT(host.intermittent_buttons, ElementsAre(false));
}

struct RefusedRun {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // When false, only the monitor area goes back to its placeholder; the other settings stay valid.
  bool areas_set;
  const char* every_seconds;
  const char* for_minutes;
  const char* title;
  const char* text;
};

class RefusedRunTest : public IntermittentTest, public ::testing::WithParamInterface<RefusedRun> {};

TEST_P(RefusedRunTest, IsRefusedWithItsBoxAndNothingArmed) {
  const RefusedRun& run = GetParam();
  set_capture_settings();
  // Has to come after set_capture_settings, which would fill the area in again. For the same
  // reason the test does not use start_run.
  if (!run.areas_set) form.monitor_area_var.set(std::string(kAreaPlaceholder));
  form.intermittent_seconds.set(run.every_seconds);
  form.intermittent_minutes.set(run.for_minutes);

  controllers.intermittent.start_intermittent_capture();

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].kind, "error");
  EXPECT_EQ(dialogs.boxes[0].title, run.title);
  EXPECT_EQ(dialogs.boxes[0].text, run.text);
  EXPECT_FALSE(controllers.intermittent.intermittent_active());
  EXPECT_EQ(controllers.intermittent.next_capture_job(), 0u);
  // A refused start never reaches the view: no state is reported, not even an inactive one.
  EXPECT_TRUE(host.intermittent_buttons.empty());
  EXPECT_EQ(timers.pending(), 0u);
}

constexpr const char* kBadSeconds = "Please enter a valid number of seconds.";
constexpr const char* kBadMinutes = "Please enter a valid number of minutes for the run.";
constexpr const char* kTooManyPasses =
    "Please enter a larger number of seconds: the run would have too many passes.";

// Each case breaks one rule and keeps the other inputs valid, so its box names that rule. In the
// last two the period is positive and fits in the run, but the count fails: 600 s / 1e-307
// overflows to infinity, and 6e7 s / 1e-9 is 6e16, above 2^53 (about 9e15), where a double no
// longer holds every whole number.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRunTest,
    ::testing::Values(
        RefusedRun{"UnsetArea", false, "5", "10", "Error", "Please set the monitor area"},
        RefusedRun{"SecondsNotANumber", true, "abc", "10", "Invalid Input", kBadSeconds},
        RefusedRun{"SecondsZero", true, "0", "10", "Invalid Input", kBadSeconds},
        RefusedRun{"SecondsNegative", true, "-5", "10", "Invalid Input", kBadSeconds},
        RefusedRun{"MinutesNotANumber", true, "5", "ten", "Invalid Input", kBadMinutes},
        RefusedRun{"MinutesZero", true, "5", "0", "Invalid Input", kBadMinutes},
        RefusedRun{"MinutesTooLong", true, "5", "1e300", "Invalid Input", kBadMinutes},
        RefusedRun{"PeriodLongerThanTheRun", true, "120", "1", "Invalid Input",
                   "Please enter a number of seconds that fits within the run."},
        // Periods so small that the passes cannot be counted: infinitely many, or more
        // than a double counts one by one.
        RefusedRun{"PassesWithoutEnd", true, "1e-307", "10", "Invalid Input", kTooManyPasses},
        RefusedRun{"PassesBeyondCounting", true, "1e-9", "1000000", "Invalid Input",
                   kTooManyPasses}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(IntermittentTest, StartWhileActiveDoesNothing) {
  start_run("5", "1");
  EXPECT_EQ(host.intermittent_buttons.back(), true);  // "Start Intermittent" is disabled
  advance(seconds(3));
  const Timers::Id job = controllers.intermittent.next_capture_job();
  // Called directly, since start_run would move run_start and shift the offsets checked below.
  controllers.intermittent.start_intermittent_capture();

  EXPECT_EQ(controllers.intermittent.next_capture_job(), job);
  EXPECT_EQ(timers.pending(), 1u);
  advance(seconds(120));
  EXPECT_EQ(passes(), 12u);
  // The first pass still comes 5 s after the original start; a restarted run would have made it at
  // 8 s.
  EXPECT_DOUBLE_EQ(pass_offsets().front(), 5);
}

// Slots stay on the 5 s grid of the start. A pass from 20 to 32 s is followed by the slot at 35 s,
// and the one begun at 50 s ends at 62 s, past the minute, so the run is over.
TEST_F(IntermittentTest, SlowPassesSkipTheSlotsTheyMissed) {
  host.pass_duration = seconds(12);
  start_run("5", "1");
  advance(seconds(120));

  // The pass due at 5 s ends at 17 s: the slots at 10 and 15 s are skipped, not made up.
  EXPECT_THAT(pass_offsets(), ElementsAre(5, 20, 35, 50));
  EXPECT_FALSE(controllers.intermittent.intermittent_active());
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(IntermittentTest, FailingPassesShowOneBoxPerRunAndTheRunGoesOn) {
  host.failure = "grab failed";
  ::qmrk::testing::LogCapture logged;
  start_run("5", "1");
  advance(seconds(120));
  const std::string output = logged.text();

  // A failure does not use up the run: all 12 slots are tried, and only the first failure opens a
  // box.
  EXPECT_EQ(passes(), 12u);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Error");
  EXPECT_EQ(dialogs.boxes[0].text, "Intermittent capture error: grab failed");
  EXPECT_THAT(output, HasSubstr("Error in intermittent capture: grab failed"));
  EXPECT_THAT(output, HasSubstr("Intermittent capture finished"));

  // The next run shows its own first failure.
  start_run("5", "1");
  advance(seconds(120));
  // The boxes were not cleared in between: one from each run.
  EXPECT_EQ(dialogs.boxes.size(), 2u);
}

TEST_F(IntermittentTest, RunsBesideTheWatchWithoutEitherDisturbingTheOther) {
  host.saves = true;
  // The watch's interval of 1000 s never goes by in this test, so every pass counted below belongs
  // to the run.
  start_watch("1000");
  start_run("5", "1");
  advance(seconds(12));
  EXPECT_EQ(passes(), 2u);

  controllers.watch.stop_capture();
  EXPECT_TRUE(controllers.intermittent.intermittent_active());
  // 22 s into the run: the slots at 15 and 20 s bring the passes from 2 to 4, although the watch
  // was stopped in between.
  advance(seconds(10));
  EXPECT_EQ(passes(), 4u);

  controllers.watch.start_capture();
  controllers.intermittent.stop_intermittent_capture();
  EXPECT_TRUE(controllers.watch.capture_active());
  EXPECT_EQ(timers.pending(), 1u);  // the watch's tick
}

}  // namespace
}  // namespace qmrk::testing
