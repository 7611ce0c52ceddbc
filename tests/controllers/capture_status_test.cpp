// The status line, the change meter's text and the notices, told by the real watch,
// countdown and intermittent run, with passes that report what the test gives them.
#include "capture/capture_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "controllers_fixture.h"
#include "core/paths.h"

namespace qmrk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct RecordingListener final : StatusListener {
  void show_status(const std::string& text, Activity now, bool troubled) override {
    line = text;
    activity = now;
    trouble = troubled;
    ++updates;
  }
  void show_pass(const ChangeReading& reading, const std::string& text) override {
    readings.push_back(reading);
    meter_texts.push_back(text);
  }
  void show_last_capture(const std::filesystem::path& file) override { last_capture = file; }
  void show_meter_hint(const std::string& text) override { hint = text; }

  std::string line;
  std::string hint;
  Activity activity = Activity::idle;
  bool trouble = false;
  int updates = 0;
  std::vector<ChangeReading> readings;
  std::vector<std::string> meter_texts;
  std::filesystem::path last_capture;
};

// A listener that shows the status only while it says so, as a window that is minimised.
struct HoldingListener final : StatusListener {
  void show_status(const std::string& text, Activity /*now*/, bool /*troubled*/) override {
    line = text;
    ++updates;
  }
  void show_pass(const ChangeReading& /*reading*/, const std::string& text) override {
    meter_texts.push_back(text);
  }
  bool shows_status() const override { return showing; }
  void show_again() {
    showing = true;
    status_wanted();
  }
  bool showing = true;
  std::string line;
  int updates = 0;
  std::vector<std::string> meter_texts;
};

// Notices are kept in order of arrival, and the tests check their number as well as their text,
// since a repeated notice would be a failure too.
struct RecordingNotices final : Notices {
  void notify(const Notice& notice) override { notices.push_back(notice); }
  std::vector<Notice> notices;
};

// The fake pass, which then reports what the test queued (by default: nothing changed).
class ReportingPasses final : public PassRunner {
 public:
  ReportingPasses(FakeHost& host, CaptureEvents& events) : host_(host), events_(events) {}
  void perform_capture(const SaveFailed& save_failed) override {
    host_.perform_capture(save_failed);
    PassReport report{0, 10000, false, 51, false, {}};
    if (!queued.empty()) {
      report = queued.front();
      queued.pop_front();
    }
    events_.pass_finished(report);
  }
  double seconds_since_last_capture() const override { return host_.seconds_since_last_capture(); }

  std::deque<PassReport> queued;

 private:
  FakeHost& host_;
  CaptureEvents& events_;
};

// Follows the glibc field order, with seconds first and two extra fields at the end. Months count
// from 0 and years from 1900, so 2, 2, 125 is 2 March 2025. Weekday and day of the year are left
// at zero, so this suits tests that read the time of day.
std::tm local(int hour, int minute, int second) {
  return std::tm{second, minute, hour, 2, 2, 125, 0, 0, 0, 0, nullptr};
}

// Members are built in the order they are declared, and that order counts: the timers need the
// clock, the status needs form, clock and timers, and the controllers take the address of the
// status. The constructor body runs after all of them exist.
class CaptureStatusTest : public ::testing::Test {
 protected:
  CaptureStatusTest() {
    // The controllers report to the status through their context, and the status needs the
    // controllers too. The status is built first, so it is given them here.
    status.attach(controllers);
    status.add_listener(listener);
    status.set_notices(&notices);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's own name is part of the folder name, so tests running side by side in separate
    // processes do not remove each other's folder.
    scratch = std::filesystem::temp_directory_path() / (std::string("qmrk_status_") + test->name());
    form.save_path_var.set(path_to_utf8(scratch));
    form.screenshot_area_var.set("0,0,200,100");
    form.monitor_area_var.set("10,10,50,50");
    // With interval 0 the watch runs a pass as it starts and then one per 100 ms, which is what
    // the pass counts below rely on.
    form.interval_var.set("0");
  }
  // remove_all accepts a path that does not exist, so tests that never create the folder end
  // cleanly.
  ~CaptureStatusTest() override { std::filesystem::remove_all(scratch); }

  // Fires the timers that fall due but leaves the local time alone; a test sets that itself before
  // the event whose time it checks.
  void advance(milliseconds by) { timers.advance(by); }
  // Makes a report of a saved pass without writing a file. The count is out of 10000, so 6000
  // reads as 60.00 %.
  PassReport saved(const char* name, std::int64_t changed) const {
    return PassReport{changed, 10000, false, 51, true, scratch / name};
  }

  ManualClock clock;
  ManualTimers timers{clock};
  RecordingDialogs dialogs;
  FormState form;
  FakeHost host{clock};
  CaptureStatus status{form, clock, timers};
  ReportingPasses passes{host, status};
  CaptureControllers controllers{passes, host,
                                 CaptureContext{form, dialogs, clock, timers, &status}, [] {}};
  RecordingListener listener;
  RecordingNotices notices;
  std::filesystem::path scratch;
};

// While no listener shows the status, neither the line nor the meter's text is made and no
// refresh is kept pending to wake the program; the listener that shows it again is told the
// line of now at once.
TEST_F(CaptureStatusTest, NothingIsMadeOrKeptPendingWhileNobodyShowsTheStatus) {
  status.remove_all_listeners();
  HoldingListener window;
  status.add_listener(window);
  clock.set_local_time(local(9, 30, 0));
  controllers.watch.start_capture();
  ASSERT_EQ(window.line, "Watching since 09:30 (1 pass, no capture yet)");
  window.showing = false;
  advance(milliseconds(100));
  const int updates = window.updates;
  advance(milliseconds(2000));
  EXPECT_EQ(window.updates, updates) << "told the line while it did not show it";
  EXPECT_EQ(window.meter_texts.back(), "");
  EXPECT_EQ(timers.pending(), 1U) << "only the watch's next pass is due";
  window.show_again();
  EXPECT_EQ(window.line, "Watching since 09:30 (22 passes, no capture yet)");
  advance(milliseconds(100));
  EXPECT_EQ(window.meter_texts.back(), "changed 0.00 % \u2014 needs more than 51 %");
  EXPECT_EQ(timers.pending(), 2U) << "the pass and the refresh once a second";
  controllers.watch.stop_capture();
}

TEST_F(CaptureStatusTest, AWatchTellsWhenItStartedItsPassesAndItsLastCapture) {
  EXPECT_EQ(listener.line, "Idle");
  clock.set_local_time(local(14, 2, 10));
  passes.queued.push_back(saved("capture_0.png", 6000));
  controllers.watch.start_capture();
  EXPECT_EQ(listener.line, "Watching since 14:02 (1 pass, last capture 14:02:10)");
  EXPECT_EQ(listener.activity, Activity::watching);
  EXPECT_EQ(listener.last_capture, scratch / "capture_0.png");

  clock.set_local_time(local(14, 7, 31));
  passes.queued.push_back({});  // a pass that compared nothing: no file
  passes.queued.push_back(saved("capture_1.png", 5200));
  advance(milliseconds(200));
  EXPECT_EQ(listener.line, "Watching since 14:02 (3 passes, last capture 14:07:31)");
  // A capture later in the same minute: only the seconds tell it.
  clock.set_local_time(local(14, 7, 45));
  passes.queued.push_back(saved("capture_2.png", 5300));
  advance(milliseconds(100));
  EXPECT_EQ(listener.line, "Watching since 14:02 (4 passes, last capture 14:07:45)");

  controllers.watch.toggle_pause();
  EXPECT_EQ(listener.line, "Paused: watching since 14:02 (4 passes, last capture 14:07:45)");
  EXPECT_EQ(listener.activity, Activity::paused);
  controllers.watch.toggle_pause();
  EXPECT_EQ(listener.activity, Activity::watching);

  controllers.watch.stop_capture();
  EXPECT_EQ(listener.line, "Idle");
  EXPECT_EQ(listener.activity, Activity::idle);
  EXPECT_FALSE(listener.trouble);
  EXPECT_THAT(notices.notices, IsEmpty()) << "a watch the user stops needs no notice";
  EXPECT_EQ(status.last_capture(), scratch / "capture_2.png");
}

TEST_F(CaptureStatusTest, TheAutoStopCountsDownOnTheLineAndItsEndStaysUntilTheNextStart) {
  form.interval_var.set("1000");  // no pass within the minute
  form.auto_stop_var.set(true);
  form.auto_stop_minutes.set("1");
  clock.set_local_time(local(15, 1, 0));
  controllers.watch.start_capture();
  EXPECT_EQ(listener.line,
            "Watching since 15:01 (0 passes, no capture yet) \u00b7 Auto stop in 00:01:00");
  // Told at every whole second.
  advance(milliseconds(12'300));
  // 60 s less 12.3 s leaves 47.7 s, shown rounded up as 48.
  EXPECT_EQ(listener.line,
            "Watching since 15:01 (0 passes, no capture yet) \u00b7 Auto stop in 00:00:48");

  // Set before the timers move, because the end time on the line is the local time at the moment
  // the watch stops.
  clock.set_local_time(local(15, 2, 0));
  advance(seconds(60));
  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_EQ(listener.line, "Idle \u00b7 Auto stop ended the watch at 15:02:00");
  EXPECT_FALSE(listener.trouble);
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(notices.notices[0].kind, Notice::Kind::run_ended);
  EXPECT_EQ(notices.notices[0].summary, "QMRK stopped watching");
  EXPECT_EQ(notices.notices[0].body,
            "Auto stop: the time was up at 15:02:00 after 0 passes; no capture yet.");
  EXPECT_EQ(timers.pending(), 0u) << "nothing runs: no refresh is pending";

  form.auto_stop_var.set(false);
  controllers.watch.start_capture();
  // A new start clears the note about the auto stop and counts passes from zero again.
  EXPECT_EQ(listener.line, "Watching since 15:02 (0 passes, no capture yet)");
  controllers.watch.stop_capture();

  // Zero minutes end the watch while it starts: the end is still told, and stays.
  form.auto_stop_var.set(true);
  form.auto_stop_minutes.set("0");
  // The end arrives before start_capture returns, so clearing the old note must come before the
  // watch can end, or the new note would be lost.
  controllers.watch.start_capture();
  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_EQ(listener.line, "Idle \u00b7 Auto stop ended the watch at 15:02:00");
  // The second notice is from the zero minute run; stopping by hand in between added none.
  EXPECT_EQ(notices.notices.size(), 2u);
}

TEST_F(CaptureStatusTest, AFailureThatStoppedTheWatchStaysOnTheLineUntilTheNextStart) {
  clock.set_local_time(local(14, 9, 12));
  host.failure = "No space left on device";
  // The first pass fails within the start, so the watch is already over when the call returns.
  controllers.watch.start_capture();
  ASSERT_FALSE(controllers.watch.capture_active());
  const std::string stopped =
      "Idle \u00b7 Watch stopped at 14:09:12: Capture error: No space left on device";
  EXPECT_EQ(listener.line, stopped);
  EXPECT_TRUE(listener.trouble);
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(notices.notices[0].kind, Notice::Kind::trouble);
  EXPECT_EQ(notices.notices[0].body, "Capture error: No space left on device (at 14:09:12)");

  // Whatever else happens meanwhile, the failure stays in view.
  controllers.watch.stop_capture();
  controllers.intermittent.stop_intermittent_capture();
  advance(seconds(30));
  // Stopping what is not running and letting thirty seconds pass must not replace the failure with
  // a plain "Idle".
  EXPECT_EQ(listener.line, stopped);

  host.failure.reset();
  controllers.watch.start_capture();
  // One pass, so the failed one of the earlier run is not carried over.
  EXPECT_EQ(listener.line, "Watching since 14:09 (1 pass, no capture yet)");
  EXPECT_FALSE(listener.trouble);
  // The program's end is no failure and no news.
  controllers.end_all();
  EXPECT_EQ(notices.notices.size(), 1u);
}

TEST_F(CaptureStatusTest, AnIntermittentRunTellsItsNextPassAndItsEnd) {
  form.intermittent_seconds.set("5");
  form.intermittent_minutes.set("1");
  // A pass every 5 s for one minute makes 60 / 5 = 12. Unlike the watch with interval 0, this run
  // waits a full interval before its first pass.
  controllers.intermittent.start_intermittent_capture();
  EXPECT_EQ(listener.line, "Intermittent: next in 5 s, pass 1 of 12");
  advance(milliseconds(2'100));
  EXPECT_EQ(listener.line, "Intermittent: next in 3 s, pass 1 of 12");
  // 2.1 s and 2.9 s make exactly 5 s, so pass 1 has run and the line already counts towards pass
  // 2.
  advance(milliseconds(2'900));
  EXPECT_EQ(listener.line, "Intermittent: next in 5 s, pass 2 of 12");
  EXPECT_EQ(listener.meter_texts.size(), 1u);
  EXPECT_EQ(listener.activity, Activity::idle) << "the tray shows the watch only";

  clock.set_local_time(local(14, 20, 0));
  // Ten default reports serve passes 2 to 11, so the saved one queued next falls to pass 12, the
  // last.
  passes.queued.resize(10);
  passes.queued.push_back(saved("capture_3.png", 7000));
  // Fifty-five seconds of the run remain, so this takes it past its end.
  advance(seconds(60));
  EXPECT_EQ(listener.line, "Idle");
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(notices.notices[0].summary, "QMRK finished intermittent capture");
  EXPECT_EQ(notices.notices[0].body, "All 12 passes ran; last capture 14:20:00.");

  // Stopped by the user: no notice.
  controllers.intermittent.start_intermittent_capture();
  controllers.intermittent.stop_intermittent_capture();
  EXPECT_EQ(notices.notices.size(), 1u);
}

TEST_F(CaptureStatusTest, AFailingIntermittentRunIsReportedOnceAndGoesOn) {
  form.intermittent_seconds.set("10");
  form.intermittent_minutes.set("10");
  host.failure = "the save folder is gone";
  controllers.intermittent.start_intermittent_capture();
  // Three passes fail at 10, 20 and 30 s, yet the run goes on to wait for pass 4 of 600 / 10 = 60.
  // The three failures make one notice and one dialog.
  advance(seconds(30));
  EXPECT_TRUE(controllers.intermittent.intermittent_active());
  EXPECT_EQ(listener.line,
            "Intermittent: next in 10 s, pass 4 of 60 \u00b7 Intermittent capture error: the save "
            "folder is gone");
  EXPECT_TRUE(listener.trouble);
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(notices.notices[0].kind, Notice::Kind::trouble);
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(CaptureStatusTest, EachCaptureIsNotedWhenTheUserAsksForIt) {
  passes.queued.push_back(saved("capture_0.png", 0));
  controllers.watch.start_capture();
  EXPECT_THAT(notices.notices, IsEmpty());
  form.notify_each_capture.set(true);
  passes.queued.push_back(saved("capture_1.png", 6000));
  advance(milliseconds(100));
  status.single_shot_saved(scratch / "capture_single.png");
  ASSERT_EQ(notices.notices.size(), 2u);
  EXPECT_EQ(notices.notices[0].kind, Notice::Kind::capture);
  EXPECT_EQ(notices.notices[0].body,
            "capture_1.png \u2014 changed 60.00 % \u2014 needs more than 51 %");
  EXPECT_EQ(notices.notices[1].summary, "QMRK saved a single shot");
  EXPECT_EQ(listener.last_capture, scratch / "capture_single.png");
}

// A saved picture of one colour (a protected video grabbed black) is said once a run, in the
// line and a notice; a change left unsaved says why until the next save.
TEST_F(CaptureStatusTest, ASingleColourPictureIsSaidOnceAndASkipSaysWhy) {
  clock.set_local_time(local(9, 0, 0));
  PassReport black = saved("capture_0.png", 6000);
  black.single_colour = true;
  passes.queued.push_back(black);
  controllers.watch.start_capture();
  EXPECT_EQ(listener.line,
            "Watching since 09:00 (1 pass, last capture 09:00:00) \u00b7 capture_0.png is a single "
            "colour");
  EXPECT_TRUE(listener.trouble);
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(notices.notices[0].summary, "QMRK saved a single-colour picture");
  EXPECT_THAT(notices.notices[0].body, HasSubstr("\"Skip single-colour pictures\""));
  PassReport again = saved("capture_1.png", 6000);
  again.single_colour = true;
  passes.queued.push_back(again);
  PassReport skipped{6000, 10000, false, 51, false, {}};
  skipped.skipped = "same as capture_0.png";
  passes.queued.push_back(skipped);
  advance(milliseconds(200));
  EXPECT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(listener.meter_texts.back(),
            "changed 60.00 % \u2014 needs more than 51 % \u2014 not saved: same as capture_0.png");
  EXPECT_THAT(listener.line, HasSubstr(" \u00b7 Not saved: same as capture_0.png \u00b7 "));
  passes.queued.push_back(saved("capture_2.png", 6000));
  advance(milliseconds(100));
  EXPECT_THAT(listener.line, Not(HasSubstr("Not saved")));
  // A stopped watch reads as before, and a new one starts without the old warning.
  controllers.watch.stop_capture();
  EXPECT_EQ(listener.line, "Idle");
  EXPECT_FALSE(listener.trouble);
  controllers.watch.start_capture();
  EXPECT_THAT(listener.line, Not(HasSubstr("single colour")));
  EXPECT_FALSE(listener.trouble);
}

TEST(ChangeMeterText, SaysWhatThePassFound) {
  struct Case {
    ChangeReading reading;
    const char* text;
  };
  const Case cases[] = {
      {{0.42, 51, false, false}, "changed 0.42 % \u2014 needs more than 51 %"},
      {{60.0, 51, true, false}, "changed 60.00 % \u2014 needs more than 51 % \u2014 saved"},
      {{0.3, 0.25, true, false},
       "changed 0.30 % \u2014 needs more than 0.25 %"
       " \u2014 saved"},
      {{0.0, 0.5, false, false}, "changed 0.00 % \u2014 needs more than 0.5 %"},
      {{std::nullopt, 51, true, false}, "first picture of this area \u2014 saved"},
      {{std::nullopt, 51, false, true}, "comparison failed \u2014 nothing saved"},
      {{std::nullopt, 51, false, false}, "no pass yet"},
      {{0.0, 0.01, false, false, true},
       "changed 0.00 % \u2014 needs more than 0.01 % \u2014 own window left out"},
      {{std::nullopt, 51, true, false, true},
       "first picture of this area \u2014 own window left out \u2014 saved"},
      {{std::nullopt, 51, false, false, true}, "nothing to compare \u2014 own window left out"},
      {{.percent_changed = std::nullopt, .threshold_percent = 51, .held = true},
       "an area overlay is open \u2014 the watch holds"},
      {{.percent_changed = std::nullopt,
        .threshold_percent = 51,
        .held = true,
        .hold_reason = HoldReason::own_window},
       "own window comes or goes \u2014 the watch holds"},
      {{.percent_changed = std::nullopt, .threshold_percent = 51, .reference_renewed = true},
       "new reference after the overlay \u2014 nothing saved"},
      {{.percent_changed = std::nullopt,
        .threshold_percent = 51,
        .reference_renewed = true,
        .hold_reason = HoldReason::own_window},
       "new reference after own window \u2014 nothing saved"},
  };
  for (const Case& c : cases) EXPECT_EQ(change_meter_text(c.reading), c.text);
  EXPECT_TRUE((ChangeReading{51.01, 51, false, false}).above_threshold());
  EXPECT_FALSE((ChangeReading{51.0, 51, false, false}).above_threshold());
}

// Changes the threshold keeps leaving out earn a hint beside the meter only when they look
// like slides: several, well above the noise, over ten seconds or more with nothing saved.
TEST_F(CaptureStatusTest, ChangesKeptBelowTheThresholdForAWhileEarnAHint) {
  struct Pass {
    double after_seconds;  // since the pass before
    std::int64_t changed;  // of 10000 pixels
    double threshold_percent = 51;
    bool saved = false;
  };
  struct Case {
    const char* what;
    std::vector<Pass> passes;
    const char* hint;
  };
  const char* const twenty =
      "changes of up to 19.37 % were left out; move the slider to the right to catch them";
  const Case cases[] = {
      {"three slide changes over ten seconds", {{0, 1812}, {5, 1937}, {5, 1850}}, twenty},
      {"many over a longer time, the largest named",
       {{0, 800}, {4, 1937}, {4, 1200}, {4, 900}},
       twenty},
      {"three, but within nine seconds", {{0, 1812}, {4.5, 1937}, {4.5, 1850}}, ""},
      {"two over twenty seconds", {{0, 1812}, {20, 1937}}, ""},
      {"the noise of a still screen, for long",
       {{0, 40}, {5, 120}, {5, 499}, {5, 300}, {5, 499}, {5, 10}},
       ""},
      {"a save starts the count again", {{0, 1812}, {5, 1937}, {1, 6000, 51, true}, {5, 1850}}, ""},
      {"counted again after a save",
       {{0, 1812}, {1, 6000, 51, true}, {1, 1937}, {5, 1850}, {5, 1900}},
       twenty},
      {"a new threshold starts the count again", {{0, 1812}, {5, 1937}, {5, 1850, 21}}, ""},
      {"above the threshold is not left out by it", {{0, 1812}, {5, 1937}, {5, 2500, 21}}, ""},
      {"a change at the threshold is left out",
       {{0, 700}, {5, 800}, {5, 1000, 10}, {5, 1000, 10}, {5, 1000, 10}},
       "changes of up to 10 % were left out; move the slider to the right to catch them"},
  };
  for (const Case& c : cases) {
    CaptureStatus fresh{form, clock, timers};
    RecordingListener seen;
    fresh.add_listener(seen);
    for (const Pass& pass : c.passes) {
      clock.advance(milliseconds(static_cast<int>(pass.after_seconds * 1000)));
      fresh.pass_finished(
          PassReport{pass.changed, 10000, false, pass.threshold_percent, pass.saved,
                     pass.saved ? scratch / "capture.png" : std::filesystem::path()});
    }
    EXPECT_EQ(seen.hint, c.hint) << c.what;
    EXPECT_EQ(fresh.meter_hint(), c.hint) << c.what;
    fresh.remove_all_listeners();
  }
}

// The hint is gone once the user acts on it, a capture is saved or the watch ends; a new
// listener is told it at once.
TEST_F(CaptureStatusTest, TheHintGoesWithASaveAMoveOfTheSliderAndTheEndOfTheWatch) {
  controllers.watch.start_capture();
  const auto leave_out_slides = [&] {
    for (const std::int64_t changed : {1812, 1937, 1850}) {
      passes.queued.push_back(PassReport{changed, 10000, false, 51, false, {}});
      advance(milliseconds(5000));
    }
    return listener.hint;
  };
  EXPECT_THAT(leave_out_slides(), HasSubstr("up to 19.37 %"));
  RecordingListener later;
  status.add_listener(later);
  EXPECT_EQ(later.hint, listener.hint);

  form.sensitivity_var.set(80.5);
  EXPECT_EQ(listener.hint, "") << "the slider moved";
  EXPECT_THAT(leave_out_slides(), HasSubstr("up to 19.37 %"));
  form.min_changed_percent.set(10.0);
  EXPECT_EQ(listener.hint, "") << "an own threshold";
  form.min_changed_percent.set(std::nullopt);

  EXPECT_THAT(leave_out_slides(), HasSubstr("up to 19.37 %"));
  passes.queued.push_back(saved("capture_1.png", 6000));
  advance(milliseconds(100));
  EXPECT_EQ(listener.hint, "") << "a capture was saved";

  EXPECT_THAT(leave_out_slides(), HasSubstr("up to 19.37 %"));
  controllers.watch.stop_capture();
  EXPECT_EQ(listener.hint, "") << "the watch stopped";
  status.remove_all_listeners();
}

// While the desktop is asked for the screen (it may be asking the user), the line says what
// the program waits for, before what runs, and stops saying it once the answer came.
TEST_F(CaptureStatusTest, TheLineTellsWhileTheDesktopIsAskedForTheScreen) {
  status.screen_wait(true);
  EXPECT_EQ(listener.line, "Waiting for the desktop to share the screen");
  status.screen_wait(false);
  EXPECT_EQ(listener.line, "Idle");

  clock.set_local_time(local(9, 30, 0));
  passes.queued.push_back({});
  controllers.watch.start_capture();
  status.screen_wait(true);
  EXPECT_EQ(listener.line.rfind("Waiting for the desktop to share the screen", 0), 0u)
      << listener.line;
  EXPECT_NE(listener.line.find("Watching since 09:30"), std::string::npos) << listener.line;
  status.screen_wait(false);
  EXPECT_EQ(listener.line.rfind("Watching since 09:30", 0), 0u) << listener.line;
  controllers.watch.stop_capture();
}

// What the desktop does not offer stays on the line for the whole run: a start clears the
// notes on earlier runs, not this one.
TEST_F(CaptureStatusTest, ALastingNoteStaysThroughTheRuns) {
  status.add_program_note("Using the data folder in the home folder", false);
  status.add_lasting_note("No system-wide hotkey on this desktop");
  EXPECT_EQ(listener.line,
            "Idle · Using the data folder in the home folder · No system-wide hotkey on this "
            "desktop");
  EXPECT_FALSE(listener.trouble) << "a desktop without hotkeys is no failure";
  clock.set_local_time(local(10, 0, 0));
  passes.queued.push_back({});
  controllers.watch.start_capture();
  EXPECT_EQ(listener.line,
            "Watching since 10:00 (1 pass, no capture yet) · No system-wide hotkey "
            "on this desktop");
  controllers.watch.stop_capture();
  EXPECT_EQ(listener.line, "Idle · No system-wide hotkey on this desktop");
}

}  // namespace
}  // namespace qmrk::testing
