// The bounded save folder: which files are this program's captures, and which of them go.
#include "capture/folder_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using qmrk::capture::FolderLimits;
using qmrk::capture::is_capture_file_name;
using qmrk::capture::keep_within_limits;

TEST(CaptureFileName, OnlyTheNamesThisProgramGives) {
  for (const char* name :
       {"capture_20250302_140509_0.png", "capture_20250302_140509_123.png",
        "capture_20250302_140509_single.png", "capture_20250302_140509_single-2.png",
        "capture_20250302_140509_7-13.png"}) {
    EXPECT_TRUE(is_capture_file_name(name)) << name;
  }
  for (const char* name :
       {"capture_holiday.png", "Capture_20250302_140509_0.png", "capture_20250302_140509_0.PNG",
        "capture_20250302_140509_0.png.bak", ".capture_20250302_140509_0.png.tmp",
        "capture_2025030_140509_0.png", "capture_20250302_140509_.png",
        "capture_20250302_140509_x.png", "capture_20250302_140509_0-.png",
        "capture_20250302_140509_0-a.png", "capture_20250302-140509_0.png", "notes.txt"}) {
    EXPECT_FALSE(is_capture_file_name(name)) << name;
  }
}

class FolderLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TearDown();
    fs::create_directories(folder_);
    fs::create_directories(outside_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    fs::remove_all(outside_);
  }
  // A capture of `megabytes` written `age` ago.
  fs::path capture(int number, std::chrono::hours age, int megabytes = 0) {
    const fs::path file = folder_ / ("capture_20250302_140509_" + std::to_string(number) + ".png");
    std::ofstream(file) << std::string(static_cast<std::size_t>(megabytes) * 1024 * 1024, 'x');
    fs::last_write_time(file, now_ - age);
    return file;
  }
  // What another program, or the user, keeps in the same folder: all older than any capture.
  void plant_foreign_files() {
    const auto very_old = now_ - 24h * 400;
    for (const char* name : {"notes.txt", "capture_holiday.png", "Capture_20200101_000000_1.png",
                             "capture_20200101_000000_1.png.bak"}) {
      std::ofstream(folder_ / name) << "someone's";
      fs::last_write_time(folder_ / name, very_old);
    }
    // A link of a capture's name to a file elsewhere, and a folder of one.
    std::ofstream(outside_ / "precious.png") << "precious";
    fs::create_symlink(outside_ / "precious.png", folder_ / "capture_20200101_000000_2.png");
    fs::create_directory(folder_ / "capture_20200101_000000_3.png");
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  const fs::path folder_ = fs::temp_directory_path() / "qmrk-folder-limits";
  const fs::path outside_ = fs::temp_directory_path() / "qmrk-folder-limits-outside";
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(FolderLimitsTest, TheOldestCapturesGoAndNothingElse) {
  struct Case {
    const char* what;
    FolderLimits limits;
    std::vector<std::string> removed;
  };
  // Captures 1 to 4 of 1 MB, written 40, 30, 20 and 10 days ago; 5, the new one, now.
  const std::vector<Case> cases = {
      {"no limit", {}, {}},
      {"three captures", {3, 0, 0}, {"1", "2"}},
      {"one capture", {1, 0, 0}, {"1", "2", "3", "4"}},
      {"more than there are", {9, 0, 0}, {}},
      {"2 MB", {0, 2, 0}, {"1", "2", "3"}},
      {"25 days", {0, 0, 25}, {"1", "2"}},
      {"each limit in turn", {4, 3, 15}, {"1", "2", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    plant_foreign_files();
    for (int number = 1; number <= 4; ++number) capture(number, 24h * 10 * (5 - number), 1);
    const fs::path newest = capture(5, 0h, 1);
    std::vector<std::string> expected_removed;
    for (const std::string& number : c.removed) {
      expected_removed.push_back("capture_20250302_140509_" + number + ".png");
    }
    EXPECT_EQ(keep_within_limits(folder_, c.limits, newest, now_), expected_removed);
    for (const std::string& name : expected_removed) EXPECT_FALSE(fs::exists(folder_ / name));
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_EQ(entries(), 6 + 5 - expected_removed.size());
    EXPECT_TRUE(fs::is_symlink(folder_ / "capture_20200101_000000_2.png"));
    EXPECT_TRUE(fs::is_directory(folder_ / "capture_20200101_000000_3.png"));
    EXPECT_TRUE(fs::exists(outside_ / "precious.png"));
  }
}

// The new file alone may be larger than the limit: it stays, as does the folder's only file.
TEST_F(FolderLimitsTest, TheNewFileAlwaysStays) {
  const fs::path newest = capture(1, 0h, 2);
  EXPECT_TRUE(keep_within_limits(folder_, {0, 1, 0}, newest, now_).empty());
  EXPECT_TRUE(fs::exists(newest));
  // One written "in the future" by a wrong clock is still older in line than none.
  capture(2, -24h);
  EXPECT_EQ(keep_within_limits(folder_, {1, 0, 0}, newest, now_),
            std::vector<std::string>{"capture_20250302_140509_2.png"});
}

}  // namespace
