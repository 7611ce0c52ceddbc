// The real, built program and the system-wide single-shot hotkey, driven with real key events
// while another program's window has the keyboard focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/focused_x_window.h"
#include "support/folder_listing.h"
#include "support/program_copy.h"

namespace fs = std::filesystem;

namespace {

using qmrk::testing::activate_window;
using qmrk::testing::close_main_window;
using qmrk::testing::FocusedWindow;
using qmrk::testing::hold;
using qmrk::testing::main_window_id;
using qmrk::testing::png_files;
using qmrk::testing::poll_until;
using qmrk::testing::press;
using qmrk::testing::ProgramCopy;
using qmrk::testing::run_command;
using qmrk::testing::run_tool;
using qmrk::testing::wait_for_window;
using qmrk::testing::window_shown;
using qmrk::testing::window_viewable;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr char kHotkey[] = "ctrl+alt+shift+c";

bool printed(ProgramCopy& program, const std::string& line) {
  const std::vector<std::string>& lines = program.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ProgramHotkey : public ::testing::Test {
 protected:
  ProgramHotkey() : program_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  fs::path shots() const { return program_.cwd() / "shots" / "new"; }

  // A settings file whose one profile, the last selected, saves the area 100,120,300,270
  // into a folder that does not exist yet; what a profile leaves out takes its default.
  void write_profile() {
    fs::create_directories(program_.app_dir() / "data");
    std::ofstream(program_.app_dir() / "data" / "settings.json") << R"({
    "__last_selected__": "Desk",
    "Desk": {
        "save_path": ")" << shots().string() << R"(",
        "screenshot_area": "100,120,300,270",
        "monitor_area": "100,120,300,270",
        "manual_capture_shortcut": {"ctrl": true, "alt": true, "shift": true, "key": "C"}
    }
})";
  }

  void start() {
    program_.start();
    ASSERT_TRUE(program_.wait_for_line("Calling mainloop()...")) << program_.stderr_text();
    ASSERT_FALSE(main_window_id().empty());
  }

  // Waits until the save folder holds `count` files, then reports whether a further one came.
  void expect_file_count(std::size_t count) {
    EXPECT_TRUE(poll_until([&] { return png_files(shots()).size() >= count; }))
        << "only " << png_files(shots()).size() << " files, " << count << " expected";
    EXPECT_THAT(png_files(shots()), SizeIs(count));
  }

  // Every file is a single shot of the profile's area, as the program announced it.
  void expect_single_shots() {
    const std::regex name(R"(capture_\d{8}_\d{6}_single(-\d+)?\.png)");
    for (const std::string& file : png_files(shots())) {
      EXPECT_TRUE(std::regex_match(file, name)) << file;
      EXPECT_EQ(QImage(QString::fromStdString((shots() / file).string())).size(), QSize(200, 150))
          << file;
      EXPECT_TRUE(program_.wait_for_line("Single shot captured: " + file)) << file;
    }
  }

  // Closing through the window manager ends the run with 0 and gives the combination back.
  void close_and_expect_clean_end() {
    EXPECT_FALSE(other_.grab_ctrl_alt_shift_c(0)) << "the program does not hold its hotkey";
    ASSERT_TRUE(close_main_window());
    EXPECT_EQ(program_.wait_for_exit(), 0) << program_.stderr_text();
    EXPECT_EQ(program_.lines().back(), "Mainloop ended");
    EXPECT_TRUE(other_.grab_ctrl_alt_shift_c(0)) << "the hotkey outlived the program";
    other_.ungrab_ctrl_alt_shift_c(0);
  }

  ProgramCopy program_;
  FocusedWindow other_{"another program"};
};

TEST_F(ProgramHotkey, ShootsWhileAnotherWindowHasTheFocusWhateverTheLockKeys) {
  write_profile();
  start();
  EXPECT_TRUE(printed(program_, std::string("Registered global hotkey: ") + kHotkey));
  ASSERT_FALSE(fs::exists(shots()));

  std::size_t expected = 0;
  for (const std::string lock : {"", "Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock.empty() ? "no lock" : lock);
    other_.activate();
    const std::uint16_t state_before = other_.typed().marker_state;
    if (!lock.empty()) {
      press(lock);
      ASSERT_NE(other_.typed().marker_state, state_before) << "the lock did not switch on";
    }
    press(kHotkey);
    expect_file_count(++expected);
    EXPECT_THAT(other_.typed().keys, IsEmpty()) << "the focused window received the hotkey";
    if (!lock.empty()) {
      press(lock);
      ASSERT_EQ(other_.typed().marker_state, state_before);
    }
  }
  expect_single_shots();
  close_and_expect_clean_end();
}

TEST_F(ProgramHotkey, AHeldCombinationGivesOneShotAndTwoQuickPressesTwo) {
  write_profile();
  start();
  run_command("xset r on");
  other_.activate();
  hold("e");
  ASSERT_THAT(other_.typed().keys, SizeIs(::testing::Gt(3)))
      << "the display does not repeat held keys";

  hold(kHotkey);
  expect_file_count(1);

  // Two presses in quick succession give two files; within one second the later one takes
  // the next free name. The program handles its keys in the order they came, so a shot for a
  // repeat of the held keys would have come before these: there would be four.
  press(std::string(kHotkey) + " " + kHotkey);
  expect_file_count(3);
  EXPECT_THAT(other_.typed().keys, IsEmpty());
  expect_single_shots();
  close_and_expect_clean_end();
}

TEST_F(ProgramHotkey, WithoutAProfileTheDefaultCombinationWorksFromTheStart) {
  start();
  EXPECT_TRUE(printed(program_, "No last selected setting found"));
  EXPECT_TRUE(printed(program_, std::string("Registered global hotkey: ") + kHotkey));
  ASSERT_FALSE(window_shown("Error"));
  other_.activate();
  press(kHotkey);
  // No save path yet: the shot it took stops at the check with its box.
  const std::string box = wait_for_window("Error");
  ASSERT_FALSE(box.empty()) << "the hotkey did not reach the program";
  ASSERT_TRUE(activate_window(box));
  run_tool("xdotool", {"key", "Return"});
  EXPECT_TRUE(poll_until([&] { return !window_viewable(box); }));
  other_.activate();
  EXPECT_THAT(other_.typed().keys, IsEmpty());
  close_and_expect_clean_end();
}

TEST_F(ProgramHotkey, ACombinationAnotherProgramHoldsIsRefusedAndTheRunGoesOn) {
  write_profile();
  ASSERT_TRUE(other_.grab_ctrl_alt_shift_c(0));
  program_.start();
  const std::string box = wait_for_window("Error");
  ASSERT_FALSE(box.empty()) << "no box for the refused hotkey";
  EXPECT_TRUE(program_.wait_for_line(std::string("Error registering hotkey: ") + kHotkey +
                                     " is already taken by another program"));
  ASSERT_TRUE(activate_window(box));
  run_tool("xdotool", {"key", "Return"});
  ASSERT_TRUE(program_.wait_for_line("Calling mainloop()...")) << program_.stderr_text();
  ASSERT_FALSE(main_window_id().empty());

  // The combination still belongs to the other program: it gets the key, no shot is taken.
  other_.activate();
  press(kHotkey);
  EXPECT_THAT(other_.typed().keys, ElementsAre(XKB_KEY_c));
  other_.ungrab_ctrl_alt_shift_c(0);
  EXPECT_THAT(png_files(shots()), IsEmpty());
  EXPECT_THAT(program_.lines(),
              ::testing::Not(Contains(::testing::StartsWith("Single shot captured: "))));

  // Ending the run removes nothing it never had and still ends cleanly.
  ASSERT_TRUE(close_main_window());
  EXPECT_EQ(program_.wait_for_exit(), 0) << program_.stderr_text();
}

}  // namespace
