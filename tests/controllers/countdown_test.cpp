/*
 * Drives the auto-stop countdown with manual time and checks its labels, its deadline and what
 * happens when it runs out. Most tests either start the watch with minutes given, which arms the
 * countdown as part of the start, or check "Enable" on its own through toggle_auto_stop. The host
 * records each label in order, and the count of pending timers shows whether a tick was left
 * behind. Time moves only when a test advances it, so the expected labels are exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/capture_settings_check.h"
#include "controllers_fixture.h"
#include "support/log_capture.h"

namespace qmrk::testing {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;

std::size_t count(const std::vector<std::string>& labels, const std::string& text) {
  return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), text));
}

// Fractions of a second are cut off, not rounded: 3599.9 s shows 00:59:59. Hours are not wrapped
// into days or cut to two digits: 3723004 s is 1034 h (3722400 s) plus 604 s, which gives
// 1034:10:04.
TEST(FormatTimeLeft, ShowsWholeHoursMinutesAndSecondsWithAsManyHourDigitsAsNeeded) {
  const struct {
    double remaining;
    const char* text;
  } cases[] = {
      {0.4, "Time left: 00:00:00"},
      {29.999, "Time left: 00:00:29"},
      {30, "Time left: 00:00:30"},
      {3599.9, "Time left: 00:59:59"},
      {3600, "Time left: 01:00:00"},
      {359999.5, "Time left: 99:59:59"},
      {360000, "Time left: 100:00:00"},
      {3723004.0, "Time left: 1034:10:04"},
      {kLongestSpanMinutes * 60, "Time left: 876600:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time_left(c.remaining), c.text) << c.remaining;
}

class CountdownTest : public ControllersTest {
 protected:
  // Both fields are filled in before the toggle, which acts on what the form holds at that moment.
  // Refused minutes uncheck the box, so it is checked anew on each call.
  void enable_auto_stop(const std::string& minutes) {
    form.auto_stop_minutes.set(minutes);
    form.auto_stop_var.set(true);
    controllers.countdown.toggle_auto_stop();
  }
};

TEST_F(CountdownTest, HalfAMinuteCountsDownAndStopsTheWatch) {
  ::qmrk::testing::LogCapture logged;
  start_watch("1.0", "0.5");

  // No time passes on this clock between arming and the first tick, so the full 30 s show;
  // on the real clock the first label reads 00:00:29.
  EXPECT_EQ(last_label(), "Time left: 00:00:30");
  advance(seconds(1));
  EXPECT_EQ(last_label(), "Time left: 00:00:29");
  // 29 of the 30 s are now gone. The watch has to be still active here, so that the next second is
  // what ends it.
  advance(seconds(28));
  EXPECT_EQ(last_label(), "Time left: 00:00:01");
  EXPECT_TRUE(controllers.watch.capture_active());
  advance(seconds(1));
  const std::string output = logged.text();

  EXPECT_EQ(last_label(), "Time's up!");
  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_FALSE(controllers.countdown.countdown_active());
  EXPECT_THAT(output, HasSubstr("Stopped capture"));
  EXPECT_EQ(host.quits, 0);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(CountdownTest, MinutesThatAreNotANumberKeepTheWatchFromStarting) {
  // With interval 0 a watch runs its first pass within the start itself, so the zero passes below
  // show that the start was refused before any tick.
  start_watch("0", "x");

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Invalid Input");
  EXPECT_EQ(dialogs.boxes[0].text, "Please enter a valid number of minutes.");
  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_FALSE(controllers.countdown.countdown_active());
  // The view has been told "idle" even though the watch never ran; back() needs at least one
  // recorded state.
  EXPECT_EQ(host.watch_buttons.back(), WatchButtons::idle);
  EXPECT_EQ(timers.pending(), 0u);
  advance(seconds(2));
  EXPECT_EQ(passes(), 0u);
}

TEST_F(CountdownTest, NoMinutesLeftEndTheWatchBeforeItsFirstPass) {
  // The last value is a valid double, but 60 times it lies beyond the range of a double, so the
  // seconds become minus infinity. That has to count as no time left, not as invalid input.
  for (const char* minutes : {"0", "-3", "-1e308"}) {
    SCOPED_TRACE(minutes);
    // The host lives through all rounds of the loop, and the check below compares the whole list
    // of labels.
    host.labels.clear();
    start_watch("0", minutes);

    EXPECT_EQ(host.labels, std::vector<std::string>{"Time's up!"});
    EXPECT_FALSE(controllers.watch.capture_active());
    EXPECT_EQ(passes(), 0u);
    EXPECT_EQ(timers.pending(), 0u);
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

TEST_F(CountdownTest, StopFreezesTheLabelAndAFreshStartArmsAFreshDeadline) {
  start_watch("1.0", "1");
  advance(seconds(5));
  EXPECT_EQ(last_label(), "Time left: 00:00:55");

  controllers.watch.stop_capture();
  const std::size_t labels_at_stop = host.labels.size();
  // Well past the old deadline at 60 s: a tick that survived the stop would add labels or end with
  // "Time's up!".
  advance(seconds(120));
  EXPECT_EQ(host.labels.size(), labels_at_stop);
  EXPECT_EQ(last_label(), "Time left: 00:00:55");
  EXPECT_FALSE(controllers.countdown.countdown_active());

  controllers.watch.start_capture();
  // The new countdown has the full minute again, not the 55 s that were left at the stop.
  EXPECT_EQ(last_label(), "Time left: 00:01:00");
}

TEST_F(CountdownTest, ClearingEnableDuringAWatchLeavesTheWatchRunning) {
  start_watch("0", "1");
  advance(seconds(10));

  form.auto_stop_var.set(false);
  controllers.countdown.toggle_auto_stop();
  EXPECT_EQ(last_label(), "Time left: --:--:--");
  const std::size_t passes_before = passes();
  advance(seconds(120));

  EXPECT_TRUE(controllers.watch.capture_active());
  // At interval 0 without saves there is a pass at every 100 ms tick, so 120 s give 1200 passes.
  // The old deadline at 60 s falls inside this span and must not stop them.
  EXPECT_EQ(passes(), passes_before + 1200);
  EXPECT_EQ(last_label(), "Time left: --:--:--");
  EXPECT_EQ(count(host.labels, "Time's up!"), 0u);
  EXPECT_EQ(timers.pending(), 1u);  // only the watch's tick
}

TEST_F(CountdownTest, EnableWithoutAWatchClosesTheProgramWhenAsked) {
  for (const bool auto_close : {true, false}) {
    SCOPED_TRACE(auto_close);
    host.quits = 0;
    form.auto_close_var.set(auto_close);
    // 0.05 minutes are 3 s. The watch is not started, so running out can only close the program,
    // and does so only with auto_close_var set.
    enable_auto_stop("0.05");
    EXPECT_EQ(last_label(), "Time left: 00:00:03");

    advance(seconds(3));

    EXPECT_EQ(last_label(), "Time's up!");
    EXPECT_EQ(host.quits, auto_close ? 1 : 0);
    EXPECT_EQ(passes(), 0u);
    EXPECT_EQ(timers.pending(), 0u);
  }
}

TEST_F(CountdownTest, InvalidOrTooLongMinutesClearTheCheckBox) {
  // Not a number, empty, a number beyond the longest span, and a number followed by other text:
  // all four are refused with the same box.
  for (const char* minutes : {"x", "", "1e300", "60 minutes"}) {
    SCOPED_TRACE(minutes);
    dialogs.boxes.clear();
    enable_auto_stop(minutes);

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Invalid Input");
    EXPECT_EQ(dialogs.boxes[0].text, "Please enter a valid number of minutes.");
    EXPECT_FALSE(form.auto_stop_var.get());
    EXPECT_FALSE(controllers.countdown.countdown_active());
    EXPECT_EQ(timers.pending(), 0u);
  }
  // The longest span allowed still counts down.
  enable_auto_stop("52596000");
  // 52596000 minutes divided by 60 are 876600 hours, the same limit as kLongestSpanMinutes.
  EXPECT_EQ(last_label(), "Time left: 876600:00:00");
}

TEST_F(CountdownTest, HoursBeyondNinetyNineShowAllTheirDigits) {
  // 6000 minutes are exactly 100 hours, so one second takes the label from three hour digits back
  // to two.
  enable_auto_stop("6000");
  EXPECT_EQ(last_label(), "Time left: 100:00:00");
  advance(seconds(1));
  EXPECT_EQ(last_label(), "Time left: 99:59:59");
}

TEST_F(CountdownTest, ArmingAgainMovesTheDeadlineAndKeepsOneTickChain) {
  set_capture_settings();
  enable_auto_stop("1");
  advance(seconds(10));
  EXPECT_EQ(last_label(), "Time left: 00:00:50");

  // Starting the watch with "Enable" checked resets the deadline to the start of the watch.
  controllers.watch.start_capture();
  EXPECT_EQ(last_label(), "Time left: 00:01:00");
  EXPECT_EQ(timers.pending(), 2u);  // one countdown tick and one watch tick
  // Emptied so that the count below covers only the ticks after the second arming.
  host.labels.clear();
  // One label per second makes 59; a second tick chain would add more. The first deadline, 50 s
  // after the watch started, also passes in this span without ending anything.
  advance(seconds(59));
  EXPECT_EQ(host.labels.size(), 59u);
  advance(seconds(1));
  EXPECT_EQ(count(host.labels, "Time's up!"), 1u);
  EXPECT_FALSE(controllers.watch.capture_active());
}

TEST_F(CountdownTest, DeadlineFollowsTheMonotonicClockOnly) {
  enable_auto_stop("2");
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(controllers.countdown.auto_stop_timer());
  // The deadline is a point on the monotonic clock in seconds, not a remaining span: 2 minutes
  // from now is now() + 120.
  EXPECT_DOUBLE_EQ(*controllers.countdown.auto_stop_timer(), now() + 120);

  // The user sets the wall clock a day ahead: the countdown does not notice.
  std::tm tomorrow = clock.local_time();
  tomorrow.tm_mday += 1;
  clock.set_local_time(tomorrow);
  advance(seconds(1));
  EXPECT_EQ(last_label(), "Time left: 00:01:59");
}

TEST_F(CountdownTest, ClearingEnableWithoutACountdownOnlyResetsTheLabel) {
  form.auto_stop_var.set(false);
  controllers.countdown.toggle_auto_stop();
  // The whole list is compared, so the reset writes its label exactly once.
  EXPECT_EQ(host.labels, std::vector<std::string>{"Time left: --:--:--"});
  EXPECT_FALSE(controllers.countdown.countdown_active());
  EXPECT_EQ(timers.pending(), 0u);
  controllers.countdown.countdown_timer();  // a stray tick after the end does nothing
  EXPECT_EQ(host.labels.size(), 1u);
}

}  // namespace
}  // namespace qmrk::testing
