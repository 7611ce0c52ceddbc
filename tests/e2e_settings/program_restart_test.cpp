// The real program, started, moved by the window manager, closed with Alt+F4 and started
// again: it must open where it was left, to the pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings/settings_file.h"
#include "settings/settings_text.h"
#include "support/json_field.h"
#include "support/program_copy.h"

namespace {

namespace fs = std::filesystem;
using qmrk::testing::activate_window;
using qmrk::testing::json_field;
using qmrk::testing::main_window_id;
using qmrk::testing::poll_until;
using qmrk::testing::ProgramCopy;
using qmrk::testing::run_tool;

const std::string kSaved = "Saved window geometry: ";

// Where the window manager has the window: xdotool's "Position" and "Geometry" lines.
std::string window_manager_view(const std::string& window) {
  const std::string view =
      run_tool("xdotool", {"getwindowgeometry", QString::fromStdString(window)});
  return view.substr(view.find('\n') + 1);  // without the line naming the window
}

bool wait_for_view(const std::string& window, const std::function<bool(const std::string&)>& done) {
  return poll_until([&] { return done(window_manager_view(window)); });
}

// As a user closes it: the key, which openbox turns into its close request for the window that
// has the keyboard focus. (The key binding holds from the display's start: see the first key
// in scripts/virtual-display.sh.)
void close_with_alt_f4(ProgramCopy& program, const std::string& window) {
  ASSERT_TRUE(activate_window(window));
  run_tool("xdotool", {"key", "--clearmodifiers", "alt+F4"});
  EXPECT_EQ(program.wait_for_exit(), 0)
      << "after Alt+F4, " << qmrk::testing::keyboard_focus_text() << "\n"
      << program.stderr_text();
}

std::string text_after(const std::optional<std::string>& line, const std::string& prefix) {
  return line ? line->substr(prefix.size()) : "(no line)";
}

TEST(ProgramRestart, OpensWhereTheWindowWasLeft) {
  struct Case {
    const char* name;
    int x, y;
  };
  for (const Case& c : {Case{"inside", 300, 200}, Case{"origin", 0, 0}, Case{"right", 850, 250}}) {
    SCOPED_TRACE(c.name);
    ProgramCopy program(std::string("e2e-restart-") + c.name);
    const fs::path settings = program.app_dir() / "data" / "settings.json";
    fs::create_directories(settings.parent_path());
    // A current profile, so that closing writes the file.
    qmrk::replace_file_atomically(
        settings, R"({"__last_selected__": "Home", "Home": {"save_path": "/captures/home"}})");

    program.start();
    ASSERT_TRUE(program.wait_for_line_starting("Locking geometry to: ")) << program.stderr_text();
    const std::string first_window = main_window_id();
    ASSERT_FALSE(first_window.empty());
    const std::string placed_at = window_manager_view(first_window);
    run_tool("xdotool", {"windowmove", QString::fromStdString(first_window), QString::number(c.x),
                         QString::number(c.y)});
    std::string left_at;
    ASSERT_TRUE(wait_for_view(first_window, [&](const std::string& view) {
      left_at = view;
      return view != placed_at;
    }));
    // The window manager tells the program of the move before it handles the Alt+F4 that
    // comes after it, so the program closes knowing where it was left.
    close_with_alt_f4(program, first_window);
    const std::size_t first_run_lines = program.lines().size();
    std::string closed_at;
    for (const std::string& line : program.lines()) {
      if (line.rfind(kSaved, 0) == 0) closed_at = line.substr(kSaved.size());
    }
    const qmrk::SettingsMap file = qmrk::parse_settings_object(qmrk::read_file_bytes(settings));
    EXPECT_EQ(json_field(file, "__window_geometry__"), closed_at);
    EXPECT_EQ(json_field(file, "__last_selected__"), "Home");

    program.start();
    const std::optional<std::string> reopened =
        program.wait_for_line_starting(kSaved, first_run_lines);
    EXPECT_EQ(text_after(reopened, kSaved), closed_at);
    const std::string second_window = main_window_id();
    ASSERT_FALSE(second_window.empty());
    EXPECT_TRUE(
        wait_for_view(second_window, [&](const std::string& view) { return view == left_at; }))
        << "left at\n"
        << left_at << "\nreopened at\n"
        << window_manager_view(second_window);
    close_with_alt_f4(program, second_window);
  }
}

}  // namespace
