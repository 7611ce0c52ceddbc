// A save folder on a disk whose flush stalls (slow_fsync, preloaded, holds each fsync in the
// folder while the gate file exists, and fails it while the failing file exists): the window
// goes on answering, "Stop" stops at once, and the file is counted only once it has its name;
// closing waits for it. So for single shots too, which keep the order they were taken in.
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_status.h"
#include "core/paths.h"
#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "support/log_capture.h"
#include "ui/change_meter.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SlowDisk : public CaptureRun {
 protected:
  void SetUp() override {
    CaptureRun::SetUp();
    // The clock moves on here while the file is still being written.
    timers_.set_after_each(nullptr);
    fs::create_directories(shots());
    gate_ = dir_ / "flush-gate";
    std::ofstream(gate_).put('x');
    // Read by the preloaded fsync on the writer's thread: set before any save starts.
    setenv("QMRK_TEST_SLOW_FSYNC_DIR", fs::canonical(shots()).c_str(), 1);
    setenv("QMRK_TEST_SLOW_FSYNC_GATE", gate_.c_str(), 1);
    failing_ = dir_ / "flush-fails";
    setenv("QMRK_TEST_SLOW_FSYNC_FAIL", failing_.c_str(), 1);
    prepare_capture("0");
    change_colour();
  }
  void TearDown() override {
    open_gate();
    CaptureRun::TearDown();
    unsetenv("QMRK_TEST_SLOW_FSYNC_DIR");
    unsetenv("QMRK_TEST_SLOW_FSYNC_GATE");
    unsetenv("QMRK_TEST_SLOW_FSYNC_FAIL");
  }

  void open_gate() { fs::remove(gate_); }
  // A click that does not wait for the file being written, as press() does.
  void click(const char* button) {
    QTest::mouseClick(control<QPushButton>(w(), button), Qt::LeftButton);
  }
  // Whether an event posted now is handled: the window's event loop runs.
  bool event_loop_answers() {
    bool answered = false;
    QMetaObject::invokeMethod(
        &w(), [&answered] { answered = true; }, Qt::QueuedConnection);
    return wait_until([&] { return answered; });
  }
  // The meter's reading of the last pass (its text is drawn at most once a second).
  std::string meter() {
    return change_meter_text(control<ui::ChangeBar>(w(), "change_bar")->readings().back());
  }
  std::string captures() { return control<QLabel>(w(), "captures_label")->text().toStdString(); }
  std::string status() {
    return control<QLabel>(w(), "status_line")->accessibleName().toStdString();
  }
  // Lines of the log that begin with `start`.
  static std::vector<std::string> lines_starting(const std::string& text,
                                                 const std::string& start) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(start)) found.push_back(line);
    }
    return found;
  }
  std::string single_name(const std::string& suffix = "") const {
    return "capture_20250302_140500_single" + suffix + ".png";
  }
  // Files of the save folder whose flush is under way: hidden, not yet named.
  bool temporary_waiting() const {
    return std::any_of(fs::directory_iterator(shots()), fs::directory_iterator(),
                       [](const fs::directory_entry& entry) {
                         return path_to_utf8(entry.path().filename()).starts_with(".capture_");
                       });
  }

  // Closes the window; the disk goes on once the closing has begun (or a little before:
  // either way the closing must find the files whole). Returns what was printed meanwhile.
  std::string close_as_the_disk_goes_on() {
    std::thread disk([this] {
      std::this_thread::sleep_for(200ms);
      open_gate();
    });
    LogCapture logged;
    w().close();
    disk.join();
    return logged.text();
  }

  fs::path gate_;
  fs::path failing_;
};

TEST_F(SlowDisk, TheWindowAndStopAnswerWhileAFileIsFlushedAndItCountsOnceNamed) {
  LogCapture logged;
  click("start_button");
  ASSERT_TRUE(watching());
  ASSERT_TRUE(app_->saving());
  EXPECT_TRUE(event_loop_answers());
  // The writer holds in its flush: the gate is still there.
  ASSERT_TRUE(wait_until([&] { return temporary_waiting(); }));
  EXPECT_TRUE(app_->saving());
  EXPECT_EQ(saved_files(), std::vector<std::string>{});
  EXPECT_EQ(meter(), "first picture of this area \u2014 saving\u2026");
  EXPECT_EQ(captures(), "Captures: 0");
  // The next passes wait for the file: none runs while it is written.
  const auto waiting = printed_during([&] { timers_.advance(300ms); });
  EXPECT_EQ(compared_passes(waiting), 0);

  click("stop_button");
  EXPECT_FALSE(watching());
  EXPECT_TRUE(app_->saving());

  open_gate();
  ASSERT_TRUE(wait_until([&] { return !app_->saving(); }));
  EXPECT_EQ(saved_files(), std::vector<std::string>{file_name("0")});
  EXPECT_FALSE(temporary_waiting());
  EXPECT_EQ(captures(), "Captures: 1");
  EXPECT_EQ(meter(), "first picture of this area \u2014 saved");
  const std::string text = logged.text();
  const auto stopped = text.find("Stopped capture");
  const auto captured = text.find("Captured screenshot: " + file_name("0"));
  ASSERT_NE(captured, std::string::npos);
  EXPECT_LT(stopped, captured) << "the file is said to be saved only once it has its name";
  EXPECT_EQ(read_png(shots() / file_name("0")).width, 240);
}

TEST_F(SlowDisk, ClosingDuringAFlushWaitsForItAndLeavesTheWholeFile) {
  click("start_button");
  ASSERT_TRUE(app_->saving());
  ASSERT_TRUE(wait_until([&] { return temporary_waiting(); }));
  const std::string logged = close_as_the_disk_goes_on();
  EXPECT_EQ(app_->window(), nullptr);
  EXPECT_EQ(saved_files(), std::vector<std::string>{file_name("0")});
  EXPECT_FALSE(temporary_waiting());
  EXPECT_NE(logged.find("Captured screenshot: " + file_name("0")), std::string::npos);
  const platform::RgbImage saved = read_png(shots() / file_name("0"));
  EXPECT_EQ(saved.width, 240);
  EXPECT_EQ(saved.height, 160);
}

// Two single shots in a row while the disk stalls: the window answers, nothing is said
// captured (nor counted) before its file has its name, each holds what the screen showed when
// it was taken, and they land in the order they were taken.
TEST_F(SlowDisk, SingleShotsLeaveTheWindowAnsweringAndAreSaidCapturedOnceTheirFilesExist) {
  LogCapture logged;
  const QColor first_colour = distinct_colours()[0];
  show_colour(first_colour);
  click("single_shot_button");
  EXPECT_TRUE(event_loop_answers());
  ASSERT_TRUE(wait_until([&] { return temporary_waiting(); }));
  EXPECT_TRUE(app_->saving());
  EXPECT_EQ(status(), "Single shot: saving\u2026");
  // The second is grabbed at once, and written after the first.
  const QColor second_colour = distinct_colours()[1];
  show_colour(second_colour);
  click("single_shot_button");
  EXPECT_TRUE(event_loop_answers());
  EXPECT_EQ(status(), "2 single shots: saving\u2026");
  keep_screen("single-shots-saving");
  EXPECT_EQ(saved_files(), std::vector<std::string>{});
  EXPECT_EQ(captures(), "Captures: 0");
  EXPECT_EQ(lines_starting(logged.text(), "Single shot captured"), std::vector<std::string>{});
  EXPECT_TRUE(dialogs_.boxes.empty());

  open_gate();
  ASSERT_TRUE(wait_until([&] { return !app_->saving(); }));
  EXPECT_EQ(saved_files(), (std::vector<std::string>{single_name("-1"), single_name()}));
  EXPECT_FALSE(temporary_waiting());
  EXPECT_EQ(captures(), "Captures: 2");
  EXPECT_EQ(status(), "Idle");
  EXPECT_EQ(lines_starting(logged.text(), "Single shot captured"),
            (std::vector<std::string>{"Single shot captured: " + single_name(),
                                      "Single shot captured: " + single_name("-1")}));
  const platform::ScreenRect area{20, 30, 260, 190};
  show_colour(first_colour);
  const platform::RgbImage first = painted_->expected(area);
  show_colour(second_colour);
  EXPECT_TRUE(read_png(shots() / single_name()).rgb == first.rgb) << "the first shot's picture";
  EXPECT_TRUE(read_png(shots() / single_name("-1")).rgb == painted_->expected(area).rgb)
      << "the second shot's picture";
  EXPECT_TRUE(dialogs_.boxes.empty());
}

// Both shots of a disk whose flush fails are told, each in a box of its own, once the disk has
// answered; neither is counted or left on the disk.
TEST_F(SlowDisk, SingleShotsWhoseFlushFailsAreEachTold) {
  LogCapture logged;
  click("single_shot_button");
  ASSERT_TRUE(wait_until([&] { return temporary_waiting(); }));
  click("single_shot_button");
  EXPECT_TRUE(dialogs_.boxes.empty());
  std::ofstream(failing_).put('x');
  open_gate();
  ASSERT_TRUE(wait_until([&] { return !app_->saving(); }));
  const std::string reason = "Failed to take screenshot: cannot write to the save folder '" +
                             path_to_utf8(shots()) + "': Input/output error";
  expect_boxes({{"Error", reason}, {"Error", reason}});
  EXPECT_EQ(saved_files(), std::vector<std::string>{});
  EXPECT_FALSE(temporary_waiting());
  EXPECT_EQ(captures(), "Captures: 0");
  EXPECT_EQ(lines_starting(logged.text(), "Single shot captured"), std::vector<std::string>{});
  EXPECT_EQ(lines_starting(logged.text(), "Error taking single shot: ").size(), 2U);
  EXPECT_EQ(status(), "Idle");
}

// Closing while a single shot's file is flushed and another waits behind it: both are written
// whole before the program is gone.
TEST_F(SlowDisk, ClosingDuringASingleShotsFlushWritesEveryShotTaken) {
  click("single_shot_button");
  ASSERT_TRUE(wait_until([&] { return temporary_waiting(); }));
  click("single_shot_button");
  const std::string logged = close_as_the_disk_goes_on();
  EXPECT_EQ(app_->window(), nullptr);
  EXPECT_EQ(saved_files(), (std::vector<std::string>{single_name("-1"), single_name()}));
  EXPECT_FALSE(temporary_waiting());
  EXPECT_EQ(lines_starting(logged, "Single shot captured").size(), 2U);
  EXPECT_EQ(read_png(shots() / single_name("-1")).width, 240);
}

}  // namespace
}  // namespace qmrk::testing
