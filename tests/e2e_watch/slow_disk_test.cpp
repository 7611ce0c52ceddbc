// A save folder on a disk whose flush stalls (slow_fsync, preloaded, holds each fsync in the
// folder while the gate file exists): the window goes on answering, "Stop" stops at once, and
// the file is counted only once it has its name; closing waits for it.
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    prepare_capture("0");
    change_colour();
  }
  void TearDown() override {
    open_gate();
    CaptureRun::TearDown();
    unsetenv("QMRK_TEST_SLOW_FSYNC_DIR");
    unsetenv("QMRK_TEST_SLOW_FSYNC_GATE");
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
  // Files of the save folder whose flush is under way: hidden, not yet named.
  bool temporary_waiting() const {
    return std::any_of(fs::directory_iterator(shots()), fs::directory_iterator(),
                       [](const fs::directory_entry& entry) {
                         return path_to_utf8(entry.path().filename()).starts_with(".capture_");
                       });
  }

  fs::path gate_;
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
  // The disk goes on once the closing has begun (or a little before: either way the closing
  // must find the file whole).
  std::thread disk([this] {
    std::this_thread::sleep_for(200ms);
    open_gate();
  });
  LogCapture logged;
  w().close();
  disk.join();
  EXPECT_EQ(app_->window(), nullptr);
  EXPECT_EQ(saved_files(), std::vector<std::string>{file_name("0")});
  EXPECT_FALSE(temporary_waiting());
  EXPECT_NE(logged.text().find("Captured screenshot: " + file_name("0")), std::string::npos);
  const platform::RgbImage saved = read_png(shots() / file_name("0"));
  EXPECT_EQ(saved.width, 240);
  EXPECT_EQ(saved.height, 160);
}

}  // namespace
}  // namespace qmrk::testing
