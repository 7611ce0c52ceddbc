// The bounded save folder through the program: a watch with a limit of captures removes the
// oldest of its own files after each save and nothing else; a watch on a nearly full disk
// stops by itself and says why.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>

#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "support/small_disk.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using FolderLimitsRun = CaptureRun;

TEST_F(FolderLimitsRun, AWatchKeepsAtMostNCapturesAndLeavesEveryOtherFileAlone) {
  prepare_capture("0");
  fs::create_directories(shots());
  // Another program's files, all older than any capture, and a link of a capture's name.
  const fs::path outside = dir_ / "elsewhere.png";
  std::ofstream(outside) << "someone's";
  for (const char* name :
       {"notes.txt", "capture_holiday.png", "capture_20200101_000000_1.png.bak"}) {
    std::ofstream(shots() / name) << "someone's";
  }
  fs::create_symlink(outside, shots() / "capture_20200101_000000_2.png");
  control<QSpinBox>(w(), "max_captures_spin")->setValue(3);
  EXPECT_EQ(app_->form().max_captures.get(), 3);

  change_colour();
  const std::vector<std::string> lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_button"));
    for (int save = 1; save < 6; ++save) {
      change_colour();
      advance(100ms);
    }
  });
  EXPECT_EQ(saves(lines), 6);
  EXPECT_EQ(saved_files(),
            (std::vector<std::string>{"capture_20200101_000000_1.png.bak",
                                      "capture_20200101_000000_2.png", file_name("3"),
                                      file_name("4"), file_name("5"), "capture_holiday.png"}));
  EXPECT_TRUE(fs::exists(shots() / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(shots() / "capture_20200101_000000_2.png"));
  EXPECT_TRUE(fs::exists(outside));
  for (const char* number : {"0", "1", "2"}) {
    EXPECT_EQ(count_lines(lines, "Removed the old capture " + file_name(number) +
                                     " (the folder keeps at most 3 captures)"),
              1)
        << number;
  }
  EXPECT_TRUE(watching());
  press(control<QPushButton>(w(), "stop_button"));
}

TEST_F(FolderLimitsRun, AWatchOnANearlyFullDiskStopsAfterItsSaveAndSaysWhy) {
  SmallDisk disk(shots(), 4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  prepare_capture("0");
  control<QCheckBox>(w(), "stop_when_disk_low_check")->click();
  change_colour();
  const std::vector<std::string> lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_button"));
    ASSERT_TRUE(wait_until([&] { return !watching(); }));
  });
  EXPECT_EQ(saves(lines), 1) << "the capture that found the disk nearly full is kept";
  EXPECT_EQ(count_lines(lines, "less than 200 MB free: the watch stopped"), 1);
  const std::string status = control<QLabel>(w(), "status_line")->accessibleName().toStdString();
  EXPECT_NE(status.find(": less than 200 MB free"), std::string::npos) << status;
}

}  // namespace
}  // namespace qmrk::testing
