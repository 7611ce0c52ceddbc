#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_settings_check.h"
#include "controllers_fixture.h"
#include "core/paths.h"
#include "support/log_capture.h"

namespace qmrk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// --- What every capture needs ---------------------------------------------------------

struct MissingSetting {
  const char* name;
  // For this flag and the next two, true keeps the valid value and false takes the setting away.
  bool save_path;
  bool screenshot_area;
  bool monitor_area;
  // The only box expected, even when several settings are missing.
  const char* box_text;
};

class MissingSettingTest : public ControllersTest,
                           public ::testing::WithParamInterface<MissingSetting> {};

TEST_P(MissingSettingTest, StartShowsTheFirstMissingSettingAndChangesNothing) {
  const MissingSetting& missing = GetParam();
  set_capture_settings();
  if (!missing.save_path) form.save_path_var.set("");
  if (!missing.screenshot_area) form.screenshot_area_var.set(std::string(kAreaPlaceholder));
  if (!missing.monitor_area) form.monitor_area_var.set(std::string(kAreaPlaceholder));

  controllers.watch.start_capture();

  // An ASSERT, because the lines below index the first box.
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].kind, "error");
  EXPECT_EQ(dialogs.boxes[0].title, "Error");
  EXPECT_EQ(dialogs.boxes[0].text, missing.box_text);
  EXPECT_FALSE(controllers.watch.capture_active());
  // The view is not told anything when the check fails, so the buttons stay as they were.
  EXPECT_TRUE(host.watch_buttons.empty());
  EXPECT_EQ(timers.pending(), 0u);
  advance(seconds(5));
  EXPECT_EQ(passes(), 0u);
}

// The order of the checks is save path, screenshot area, monitor area. "NothingSet" and "NoAreas"
// lack several settings and pin down that order, since only the first one missing is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingSettingTest,
    ::testing::Values(
        MissingSetting{"EmptySavePath", false, true, true, "Please select a save path"},
        MissingSetting{"NothingSet", false, false, false, "Please select a save path"},
        MissingSetting{"NoAreas", true, false, false, "Please set the screenshot area"},
        MissingSetting{"OnlyScreenshotArea", true, true, false, "Please set the monitor area"},
        MissingSetting{"OnlyMonitorArea", true, false, true, "Please set the screenshot area"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(ControllersTest, ValidationCreatesTheSaveFolderWithItsParents) {
  set_capture_settings();
  // The non-ASCII letter makes the path go through UTF-8 and back, so the folder is found again
  // only if both conversions agree.
  const std::filesystem::path folder = scratch / "ä deep" / "nested" / "folder";
  form.save_path_var.set(path_to_utf8(folder));

  EXPECT_TRUE(validate_capture_settings(form, dialogs));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // An existing folder is fine too.
  EXPECT_TRUE(validate_capture_settings(form, dialogs));
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ControllersTest, ValidationReportsAFolderThatCannotBeCreated) {
  set_capture_settings();
  // A regular file where a parent folder is needed makes creating the folder fail. The temporary
  // stream closes at the end of the statement, so the file is there before the check runs.
  std::ofstream(scratch / "plain_file") << "not a folder";
  form.save_path_var.set(path_to_utf8(scratch / "plain_file" / "captures"));

  EXPECT_FALSE(validate_capture_settings(form, dialogs));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Error");
  EXPECT_THAT(dialogs.boxes[0].text, StartsWith("Could not create save directory: "));
  // Only the start of the text and the path are compared, not the system's own wording of the
  // error.
  EXPECT_THAT(dialogs.boxes[0].text, HasSubstr("plain_file"));
}

// --- The watch ----------------------------------------------------------------------------

// A run killed while saving leaves its hidden temporary file behind; the next watch clears
// it, and only it.
TEST_F(ControllersTest, StartRemovesTheTemporaryFilesAKilledRunLeft) {
  namespace fs = std::filesystem;
  set_capture_settings();
  const fs::path folder = scratch / "captures";
  // The watch has not started yet, so the folder must be made here before files can be put into
  // it.
  fs::create_directories(folder);
  // Old enough to count as left behind; files made without this time are fresh and look like a
  // save in progress.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Writes a small file and, if asked, sets its time back. The stream is closed before the time is
  // set, since writing later would make the file look new again.
  const auto make = [&](const std::string& name, bool is_old) {
    std::ofstream(folder / name) << "partial";
    if (is_old) fs::last_write_time(folder / name, old);
  };
  // This file and the next are the two that must go: hidden, old, and named as a .png capture with
  // .tmp at the end, the second with a number in between.
  make(".capture_20250302_140509_3.png.tmp", true);
  make(".capture_20250302_140509_3.png.1.tmp", true);
  make(".capture_20250302_140509_single.png.tmp", false);  // a save going on right now
  // A finished capture: no leading dot and no .tmp, so its age does not matter.
  make("capture_20250302_140509_3.png", true);
  // Old and hidden like the ones removed, but not a .png; the next one has a letter where only a
  // number may stand.
  make(".capture_notes.txt.tmp", true);
  make(".capture_20250302_140509_3.png.x.tmp", true);
  std::ofstream(scratch / "elsewhere") << "kept";
  // A link and a folder whose names end in .png.tmp must both stay, and so must the file the link
  // points to.
  fs::create_symlink(scratch / "elsewhere", folder / ".capture_link.png.tmp");
  fs::create_directory(folder / ".capture_folder.png.tmp");

  ::testing::internal::CaptureStdout();
  start_watch("1.0");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(printed, HasSubstr("Removed an unfinished capture file of an earlier run: "
                                 ".capture_20250302_140509_3.png.tmp\n"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no fixed order, so they are sorted for the comparison. The
  // dot sorts before letters, which puts the finished capture last.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{".capture_20250302_140509_3.png.x.tmp",
                                      ".capture_20250302_140509_single.png.tmp",
                                      ".capture_folder.png.tmp", ".capture_link.png.tmp",
                                      ".capture_notes.txt.tmp", "capture_20250302_140509_3.png"}));
  EXPECT_TRUE(fs::exists(scratch / "elsewhere"));
  controllers.watch.stop_capture();
}

TEST_F(ControllersTest, StartSwitchesTheButtonsAndStopSwitchesThemBack) {
  set_capture_settings();
  ::qmrk::testing::LogCapture logged;
  controllers.watch.start_capture();
  EXPECT_TRUE(controllers.watch.capture_active());
  controllers.watch.stop_capture();
  const std::string output = logged.text();

  EXPECT_FALSE(controllers.watch.capture_active());
  // Exactly two reports to the view, one for each change.
  EXPECT_THAT(host.watch_buttons, ElementsAre(WatchButtons::watching, WatchButtons::idle));
  EXPECT_EQ(output, "Started capture\nStopped capture\n");
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ControllersTest, IntervalZeroRunsAPassAtEveryTickEvenAfterSaves) {
  host.saves = true;
  start_watch("0");
  EXPECT_EQ(passes(), 1u);  // the first tick runs at once
  advance(seconds(1));
  // One pass at the start and ten ticks of 100 ms in the second make 11. With saves on, the time
  // since the last save is 0 at the earliest, which already satisfies an interval of 0.
  EXPECT_EQ(passes(), 11u);
}

TEST_F(ControllersTest, TicksKeepAFixedDeadlineAndOverrunOnesAreSkippedAndCounted) {
  struct Case {
    milliseconds pass;
    std::vector<double> starts;  // of the passes in the first second, from the start
    int skipped;                 // by the end of the last of them
  };
  const Case cases[] = {
      // A pass shorter than a tick does not push the next one later: ten a second.
      {milliseconds(30), {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0},
      // One of 250 ms overruns the next two deadlines: they are skipped, the third is kept.
      {milliseconds(250), {0, 0.3, 0.6, 0.9}, 8},
      {milliseconds(150), {0, 0.2, 0.4, 0.6, 0.8}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pass.count()) + " ms a pass");
    host.pass_times.clear();
    host.pass_duration = c.pass;
    const double start = now();
    ::qmrk::testing::LogCapture logged;
    start_watch("0");
    advance(milliseconds(950) - c.pass);  // the clock stands at the end of the first pass
    std::vector<double> starts;
    for (const double time : host.pass_times)
      starts.push_back(std::round((time - start) * 1000) / 1000);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(controllers.watch.ticks_skipped(), c.skipped);
    controllers.watch.stop_capture();
    if (c.skipped > 0) {
      EXPECT_THAT(logged.text(),
                  HasSubstr("Stopped capture\nTicks skipped because a pass overran them: " +
                            std::to_string(c.skipped) + "\n"));
    } else {
      EXPECT_THAT(logged.text(), Not(HasSubstr("Ticks skipped")));
    }
  }
}

TEST_F(ControllersTest, ANegativeIntervalCountsAsZeroAndSaysSoOncePerWatch) {
  host.saves = true;
  ::qmrk::testing::LogCapture logged;
  start_watch("-5");
  advance(seconds(1));
  controllers.watch.stop_capture();
  const std::string first_watch = logged.text();
  EXPECT_EQ(passes(), 11u) << "not every tick ran a pass";
  const std::string notice = "Min Interval -5 is below 0: counting it as 0\n";
  // Equal first and last positions mean the notice appears once, but they are also equal when it
  // is missing, which the next line rules out.
  EXPECT_EQ(first_watch.find(notice), first_watch.rfind(notice)) << first_watch;
  EXPECT_NE(first_watch.find(notice), std::string::npos) << first_watch;

  // The second watch has to log the notice anew, so the text of the first must be gone.
  logged.clear();
  start_watch("-5");
  EXPECT_THAT(logged.text(), HasSubstr(notice));
}

TEST_F(ControllersTest, IntervalCountsFromTheLastSaveAndIsReadAtEveryTick) {
  host.saves = true;
  const double start = now();

  // The reference point is when the host was created, which is now: no pass yet.
  start_watch("1.0");
  EXPECT_EQ(passes(), 0u);
  // The extra 50 ms put the end between two ticks, so the tick at 2.0 s is surely included.
  advance(milliseconds(2050));
  ASSERT_EQ(passes(), 2u);
  EXPECT_DOUBLE_EQ(host.pass_times[0] - start, 1.0);
  EXPECT_DOUBLE_EQ(host.pass_times[1] - start, 2.0);

  // Without saves every tick runs a pass once the interval has gone by: at 3.0 s, 3.1 s, ...
  host.saves = false;
  // The last save was at 2.0 s, so ticks from 3.0 to 4.0 s each run a pass: 11 more, 13 in all.
  advance(seconds(2));
  EXPECT_EQ(passes(), 13u);

  // An edit takes effect at the next tick.
  form.interval_var.set("100");
  advance(seconds(1));
  // Only about 3 s have gone by since the last save, so the new interval of 100 s holds back every
  // tick.
  EXPECT_EQ(passes(), 13u);
}

// The interval is not part of the check before the start. The watch does start, its first tick
// fails to read the number, and the failure ends it, all before start_watch returns.
TEST_F(ControllersTest, IntervalThatIsNotANumberStopsTheWatchAtTheFirstTick) {
  ::qmrk::testing::LogCapture logged;
  start_watch("abc");
  const std::string output = logged.text();

  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_EQ(passes(), 0u);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Error");
  EXPECT_THAT(dialogs.boxes[0].text, StartsWith("Capture error: "));
  EXPECT_THAT(dialogs.boxes[0].text, HasSubstr("abc"));
  EXPECT_THAT(output, HasSubstr("Error in capture loop: "));
  EXPECT_THAT(output, HasSubstr("Stopped capture"));
  EXPECT_EQ(host.watch_buttons.back(), WatchButtons::idle);
  EXPECT_EQ(timers.pending(), 0u);
}

// Notes the watch's state at the moment a box opens.
class BoxObserver final : public Dialogs {
 public:
  // The callback runs inside error(), while the controller is still in the middle of handling the
  // failure, so it sees the state at that very moment.
  explicit BoxObserver(std::function<void(const std::string&)> on_error)
      : on_error_(std::move(on_error)) {}
  void error(const std::string&, const std::string& text) override { on_error_(text); }
  void warning(const std::string&, const std::string&) override {}
  void information(const std::string&, const std::string&) override {}
  // Dialogs requires an answer here; the test using this class does not depend on it.
  bool ask_yes_no(const std::string&, const std::string&) override { return true; }

 private:
  std::function<void(const std::string&)> on_error_;
};

TEST_F(ControllersTest, FailedPassStopsTheWatchBeforeTheBoxOpens) {
  set_capture_settings();
  form.interval_var.set("0");
  host.failure = "grab failed";
  std::vector<std::string> texts;
  // This value and the 99 below would fail the checks if the box never opened.
  bool active_while_open = true;
  std::size_t pending_while_open = 99;
  // The observer has to exist before the controllers that use it, so its callback reaches them
  // through this pointer, which is set before the watch starts.
  CaptureControllers* observed = nullptr;
  BoxObserver observer([&](const std::string& text) {
    texts.push_back(text);
    active_while_open = observed->watch.capture_active();
    pending_while_open = timers.pending();
  });
  // A second set of controllers on the same host, form, clock and timers. The fixture's own set is
  // never started here, so the pending timers are those of this watch.
  CaptureControllers with_observer(host, host, CaptureContext{form, observer, clock, timers},
                                   [this] { host.quit_event_loop(); });
  observed = &with_observer;

  with_observer.watch.start_capture();

  EXPECT_EQ(passes(), 1u);
  EXPECT_THAT(texts, ElementsAre("Capture error: grab failed"));
  EXPECT_FALSE(active_while_open);
  // The tick is already gone while the box is open, so an event loop run by a modal box could not
  // start another pass.
  EXPECT_EQ(pending_while_open, 0u);
  advance(seconds(5));
  EXPECT_EQ(passes(), 1u);
}

TEST_F(ControllersTest, SecondStartWhileWatchingKeepsOneTickChain) {
  start_watch("0");
  // Neither runs a pass of its own nor adds a tick: 11 passes are the one at the first start plus
  // ten ticks.
  controllers.watch.start_capture();
  advance(seconds(1));
  EXPECT_EQ(passes(), 11u);
  EXPECT_EQ(timers.pending(), 1u);
}

TEST_F(ControllersTest, PauseStopsPassesAndResumeRestartsThem) {
  start_watch("0", "1");
  advance(milliseconds(300));
  // Ticks at 0, 100, 200 and 300 ms.
  ASSERT_EQ(passes(), 4u);

  controllers.watch.toggle_pause();
  EXPECT_TRUE(controllers.watch.paused());
  // A paused watch still counts as active; only its passes rest.
  EXPECT_TRUE(controllers.watch.capture_active());
  EXPECT_EQ(host.watch_buttons.back(), WatchButtons::paused);
  // The countdown last ticked 10 s after the start, so its label shows 50 s although 49.7 s
  // remain.
  advance(seconds(10));
  EXPECT_EQ(passes(), 4u);
  // The countdown is a span of real time and keeps running while paused.
  EXPECT_EQ(last_label(), "Time left: 00:00:50");

  controllers.watch.toggle_pause();
  EXPECT_FALSE(controllers.watch.paused());
  EXPECT_EQ(host.watch_buttons.back(), WatchButtons::watching);
  EXPECT_EQ(passes(), 5u);  // resuming runs a tick at once
  advance(milliseconds(200));
  // Two more ticks of 100 ms, counted from the resume.
  EXPECT_EQ(passes(), 7u);

  // Stop ends a paused watch too, and a later start is not paused.
  controllers.watch.toggle_pause();
  controllers.watch.stop_capture();
  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_FALSE(controllers.watch.paused());
  EXPECT_EQ(host.watch_buttons.back(), WatchButtons::idle);
  // The stop also cancels the countdown's tick, not only the watch's.
  EXPECT_EQ(timers.pending(), 0u);
  controllers.watch.start_capture();
  EXPECT_FALSE(controllers.watch.paused());
  // The new watch runs its first tick at once, which it could not do if the pause had carried
  // over.
  EXPECT_EQ(passes(), 8u);
}

TEST_F(ControllersTest, PauseAndStopWithoutAWatchChangeNothingHarmful) {
  controllers.watch.toggle_pause();
  EXPECT_FALSE(controllers.watch.paused());
  // Checked before the stop below, so it covers the toggle alone: pausing without a watch reports
  // nothing to the view.
  EXPECT_TRUE(host.watch_buttons.empty());
  controllers.watch.stop_capture();
  EXPECT_FALSE(controllers.watch.capture_active());
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace qmrk::testing
