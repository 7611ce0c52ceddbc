// The real, built program and the system-wide single-shot hotkey, driven with real key events
// while another program's window has the keyboard focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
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

// "Hide QMRK while capturing" with a screenshot area that meets only the window's title bar:
// the frame is in the way as much as the window. The shot waits for the window manager to have
// taken the frame off the screen (held up here until the program has hidden its window), and
// the window comes back exactly where the user moved it, and maximised when it was.
class HiddenShot : public ProgramHotkey {
 protected:
  // A strip of the title bar once the window stands at kWindowPlace.
  static constexpr char kStrip[] = "600,285,900,295";
  static constexpr QPoint kWindowPlace{500, 300};

  void write_hiding_profile() {
    fs::create_directories(program_.app_dir() / "data");
    std::ofstream(program_.app_dir() / "data" / "settings.json") << R"({
    "__last_selected__": "Desk",
    "Desk": {
        "save_path": ")" << shots().string() << R"(",
        "screenshot_area": ")" << kStrip << R"(",
        "monitor_area": ")" << kStrip << R"(",
        "hide_while_capturing": true
    }
})";
  }

  // What the screen shows in `rect`, read from the X server.
  static QImage grab_root(const QRect& rect) {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(
            connection.get(),
            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                          static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                          static_cast<std::uint16_t>(rect.width()),
                          static_cast<std::uint16_t>(rect.height()), ~0u),
            nullptr),
        &std::free);
    if (!reply) return {};
    // 24-bit depth: four bytes a pixel, blue first, as QImage::Format_RGB32 keeps them here.
    QImage image(rect.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < rect.height(); ++y) {
      std::memcpy(image.scanLine(y), data + static_cast<std::ptrdiff_t>(y) * rect.width() * 4,
                  static_cast<std::size_t>(rect.width()) * 4);
    }
    return image;
  }

  // The window itself (inside its frame) as the X server has it.
  static QRect place_of(const std::string& window) {
    std::map<std::string, int> values;
    std::istringstream lines(run_tool("xwininfo", {"-id", QString::fromStdString(window)}));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::size_t start = line.find_first_not_of(' ');
      values[line.substr(start, colon - start)] = std::atoi(line.substr(colon + 1).c_str());
    }
    return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"]};
  }

  // Whether the X server has the window unmapped, asked on a connection of this process: the
  // window manager is held until then, and the program waits for it only so long, so the
  // answer must not wait for a tool to start on a busy machine.
  static bool window_unmapped(const std::string& window) {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(
            connection.get(),
            xcb_get_window_attributes(connection.get(),
                                      static_cast<xcb_window_t>(std::stoul(window, nullptr, 0))),
            nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
  }

  // The window manager of this display, found by the display it serves.
  static pid_t window_manager() {
    const std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      if (!std::getline(comm, name) || name != "openbox") continue;
      std::ifstream environ(entry.path() / "environ");
      for (std::string variable; std::getline(environ, variable, '\0');) {
        if (variable == display) return std::stoi(entry.path().filename().string());
      }
    }
    return 0;
  }

  // One hidden shot by the hotkey, the window manager stopped until the program has taken its
  // window off (the frame stays on the screen until the window manager takes it away).
  void hidden_shot(const std::string& window, std::size_t files) {
    const pid_t manager = window_manager();
    ASSERT_GT(manager, 0) << "no openbox on this display";
    ASSERT_EQ(::kill(manager, SIGSTOP), 0);
    struct Resume {
      pid_t manager;
      ~Resume() { ::kill(manager, SIGCONT); }
    } resume{manager};
    press(kHotkey);
    EXPECT_TRUE(poll_until([&] { return window_unmapped(window); }))
        << "the program did not hide its window";
    ::kill(manager, SIGCONT);
    expect_file_count(files);
  }

  void expect_strip_shows(const std::string& file, const QImage& below) {
    const QImage saved = QImage(QString::fromStdString((shots() / file).string()))
                             .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(saved, below) << file << " shows the title bar";
  }
};

TEST_F(HiddenShot, TheTitleBarIsTakenAwayAndTheWindowComesBackWhereAndAsItWas) {
  // What the strip shows without the window.
  const QImage below = grab_root(QRect(600, 285, 300, 10));
  write_hiding_profile();
  start();
  const std::string window = main_window_id();
  // Moved (the window manager places the frame, the program is only told); where the window
  // itself then stands depends on the frame, so the move is corrected once.
  QPoint target = kWindowPlace;
  for (int attempt = 0; attempt < 2 && place_of(window).topLeft() != kWindowPlace; ++attempt) {
    const QPoint before = place_of(window).topLeft();
    run_tool("xdotool", {"windowmove", QString::fromStdString(window), QString::number(target.x()),
                         QString::number(target.y())});
    poll_until([&] { return place_of(window).topLeft() != before; });
    target -= place_of(window).topLeft() - kWindowPlace;
  }
  const QRect moved = place_of(window);
  ASSERT_EQ(moved.topLeft(), kWindowPlace);

  hidden_shot(window, 1);
  const std::vector<std::string> files = png_files(shots());
  ASSERT_EQ(files.size(), 1u);
  expect_strip_shows(files.front(), below);
  EXPECT_TRUE(poll_until([&] { return window_viewable(window) && place_of(window) == moved; }))
      << "back at " << place_of(window).x() << "," << place_of(window).y() << " "
      << place_of(window).width() << "x" << place_of(window).height();

  // Maximised by a double click on its title bar, as a user does, once the program lets the
  // window grow (two seconds after the start, it drops the largest size it told the window
  // manager).
  ASSERT_TRUE(poll_until([&] {
    const std::string hints =
        run_tool("xprop", {"-id", QString::fromStdString(window), "WM_NORMAL_HINTS"});
    return hints.find("program specified maximum size: " + std::to_string(moved.width())) ==
           std::string::npos;
  })) << "the window stayed at its size";
  run_tool("xdotool", {"mousemove", "700", "290", "click", "--repeat", "2", "1"});
  ASSERT_TRUE(poll_until([&] { return place_of(window).width() > moved.width(); }))
      << "the window did not maximise";
  const QRect maximised = place_of(window);
  hidden_shot(window, 2);
  EXPECT_TRUE(poll_until([&] { return window_viewable(window) && place_of(window) == maximised; }))
      << "back at " << place_of(window).x() << "," << place_of(window).y() << " "
      << place_of(window).width() << "x" << place_of(window).height() << ", not at "
      << maximised.x() << "," << maximised.y() << " " << maximised.width() << "x"
      << maximised.height();
  close_and_expect_clean_end();
}

}  // namespace
