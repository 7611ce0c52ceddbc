// The real program, started as a user would start it, on a virtual display with openbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/version.h"
#include "support/program_copy.h"

namespace fs = std::filesystem;

namespace {

using qmrk::testing::main_window_id;
using qmrk::testing::ProgramCopy;
using qmrk::testing::run_tool;

// Each expected line begins with its prefix, in this order, other lines may come between.
void expect_in_order(const std::vector<std::string>& lines,
                     const std::vector<std::string>& prefixes) {
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < prefixes.size() && line.rfind(prefixes[next], 0) == 0 &&
        (!prefixes[next].empty() || line.empty())) {
      ++next;
    }
  }
  EXPECT_EQ(next, prefixes.size())
      << "missing from here on: '" << (next < prefixes.size() ? prefixes[next] : "") << "'";
}

TEST(Program, PrintsTheStartUpLinesInOrderAndEndsWithZeroWhenClosed) {
  ProgramCopy program("startup");
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
  const std::string app_dir = program.app_dir().string();
  expect_in_order(program.lines(), {"Application directory: " + app_dir,
                                    "Using data directory: " + app_dir + "/data",
                                    "User data directory: " + app_dir + "/data",
                                    "Starting Quellmark...",
                                    "Executable: " + app_dir,
                                    "Qt runtime version: ",
                                    "Running as packaged executable: ",
                                    "Current admin status: ",
                                    "",
                                    "=== Starting Quellmark ===",
                                    "Executable: ",
                                    "Qt runtime version: ",
                                    "Running as admin: ",
                                    "Using data directory: ",
                                    "Application directory: " + app_dir,
                                    "User data directory: " + app_dir + "/data",
                                    "Settings file: " + app_dir + "/data/settings.json",
                                    "Finished creating widgets",
                                    "=== Initialization complete ===",
                                    "",
                                    "Log file: " + app_dir + "/data/qmrk.log",
                                    "Starting main application loop...",
                                    "Calling mainloop()..."});
  EXPECT_FALSE(fs::exists(program.app_dir() / "data" / ".test"));

  // The window manager's close (Alt+F4 under openbox) goes through the program's closing.
  ASSERT_TRUE(qmrk::testing::close_main_window());
  EXPECT_EQ(program.wait_for_exit(), 0) << program.stderr_text();
  EXPECT_EQ(program.lines().back(), "Mainloop ended");

  // The log file holds the whole run, from the first line printed to the last.
  std::ifstream log(program.app_dir() / "data" / "qmrk.log");
  std::vector<std::string> logged;
  for (std::string line; std::getline(log, line);) {
    // Past the time stamp and the level: "2025-03-02 14:05:09.123 INFO text".
    const std::size_t level_end = line.find(' ', 24);
    logged.push_back(level_end == std::string::npos ? line : line.substr(level_end + 1));
  }
  EXPECT_EQ(logged, program.lines());
}

TEST(Program, MainWindowShowsTheProgramsMarkWithNoIconFileBesideIt) {
  // As installed on Linux: nothing but the executable in its folder.
  ProgramCopy program("icon");
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));
  for (const std::string& line : program.lines()) {
    EXPECT_EQ(line.find("Icon file not found"), std::string::npos) << line;
  }
  const std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  // What the window manager and the task switcher get: the small size and a large one.
  const std::string icons =
      run_tool("xprop", {"-id", QString::fromStdString(window), "_NET_WM_ICON"});
  EXPECT_NE(icons.find("Icon (16 x 16)"), std::string::npos) << icons.substr(0, 200);
  EXPECT_NE(icons.find("Icon (128 x 128)"), std::string::npos) << icons.substr(0, 200);
}

TEST(Program, MainWindowIsPhysicalPixelsEvenWhenQtIsToldToScale) {
  ProgramCopy program("scaled");
  program.start({"QT_SCALE_FACTOR=1.5"});
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));
  const std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  const std::string geometry =
      run_tool("xdotool", {"getwindowgeometry", QString::fromStdString(window)});
  EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
}

// The bytes of every file below the folder, by path.
std::map<std::string, std::string> contents_below(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    contents[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return contents;
}

TEST(Program, ASecondStartOnTheSameDataFolderShowsTheFirstAndWritesNothing) {
  ProgramCopy first("second-start");
  fs::create_directories(first.app_dir() / "data");
  std::ofstream(first.app_dir() / "data" / "settings.json")
      << R"({"one": {"save_path": "/nowhere", "sensitivity": 40}})";
  first.start();
  ASSERT_TRUE(first.wait_for_line("Calling mainloop()...")) << first.stderr_text();
  // The user minimised it and forgot it was running.
  const std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  run_tool("xdotool", {"windowminimize", "--sync", QString::fromStdString(window)});
  const auto before = contents_below(first.app_dir() / "data");

  ProgramCopy second(first, ProgramCopy::SameCopy{});
  second.start();
  EXPECT_EQ(second.wait_for_exit(), 0) << second.stderr_text();
  const std::string message =
      "QMRK is already running with the data folder " + (first.app_dir() / "data").string();
  EXPECT_NE(std::find(second.lines().begin(), second.lines().end(), message), second.lines().end());
  EXPECT_TRUE(first.wait_for_line("A second start asked for the window"));
  // The window manager maps it back in its own time.
  EXPECT_EQ(main_window_id(), window) << "the running copy's window did not come back";
  auto after = contents_below(first.app_dir() / "data");
  auto unchanged = before;
  // The running copy's own log goes on; the second start adds nothing to it.
  const std::string log = (first.app_dir() / "data" / "qmrk.log").string();
  ASSERT_EQ(after[log].rfind(unchanged[log], 0), 0u) << after[log];
  const std::string added = after[log].substr(unchanged[log].size());
  EXPECT_EQ(added.find("Application directory: "), std::string::npos) << added;
  EXPECT_NE(added.find(" INFO A second start asked for the window"), std::string::npos) << added;
  after.erase(log);
  unchanged.erase(log);
  EXPECT_EQ(after, unchanged);

  ASSERT_TRUE(qmrk::testing::close_main_window());
  EXPECT_EQ(first.wait_for_exit(), 0);
}

TEST(Program, TheLockOfAKilledCopyIsTakenOver) {
  ProgramCopy first("killed-copy");
  first.start();
  ASSERT_TRUE(first.wait_for_line("Calling mainloop()..."));
  first.kill();
  ASSERT_TRUE(fs::exists(first.app_dir() / "data" / "qmrk.lock"));

  ProgramCopy second(first, ProgramCopy::SameCopy{});
  second.start();
  ASSERT_TRUE(second.wait_for_line("Calling mainloop()...")) << second.stderr_text();
  ASSERT_TRUE(qmrk::testing::close_main_window());
  EXPECT_EQ(second.wait_for_exit(), 0);
  EXPECT_FALSE(fs::exists(first.app_dir() / "data" / "qmrk.lock")) << "the lock outlived the copy";
}

// No display at all: what the command line alone answers must not need one.
const QStringList kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=tty",
                                "QT_QPA_PLATFORM="};

std::string all_lines(ProgramCopy& program) {
  std::string text;
  for (const std::string& line : program.lines()) text += line + "\n";
  return text;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndStartNothing) {
  struct Case {
    QStringList arguments;
    std::vector<std::string> printed;
  };
  const std::vector<Case> cases = {
      {{"--help"}, {"Usage: qmrk [options]", "--single-shot", "--version", "--help"}},
      {{"-h"}, {"--single-shot"}},
      {{"--version"}, {"Quellmark (QMRK) " + std::string(qmrk::kAppVersion)}},
      {{"-v"}, {"Quellmark (QMRK) " + std::string(qmrk::kAppVersion)}},
      {{"--single-shot", "--help"}, {"--single-shot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    ProgramCopy program("command-line");
    program.start(kNoDisplay, c.arguments);
    EXPECT_EQ(program.wait_for_exit(), 0) << program.stderr_text();
    const std::string printed = all_lines(program);
    for (const std::string& part : c.printed) {
      EXPECT_NE(printed.find(part), std::string::npos) << part << " not in:\n" << printed;
    }
    EXPECT_EQ(printed.find("Starting Quellmark"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(program.app_dir() / "data")) << "a data folder was made";
  }
}

TEST(CommandLine, AnUnknownOptionOrArgumentEndsWithTwoAndSaysWhat) {
  const std::vector<std::pair<QStringList, std::string>> cases = {
      {{"--frobnicate"}, "qmrk: Unknown option 'frobnicate'."},
      {{"-x"}, "qmrk: Unknown option 'x'."},
      {{"settings.json"}, "qmrk: unexpected argument 'settings.json'."},
      {{"--single-shot", "extra"}, "qmrk: unexpected argument 'extra'."},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    ProgramCopy program("command-line-wrong");
    program.start(kNoDisplay, arguments);
    EXPECT_EQ(program.wait_for_exit(), 2);
    const std::string error = program.stderr_text();
    EXPECT_NE(error.find(message + "\nTry 'qmrk --help' for the options."), std::string::npos)
        << error;
    EXPECT_TRUE(program.lines().empty()) << all_lines(program);
    EXPECT_FALSE(fs::exists(program.app_dir() / "data")) << "a data folder was made";
  }
}

TEST(CommandLine, TheManualListsEveryOptionTheHelpNames) {
  ProgramCopy program("command-line-manual");
  program.start(kNoDisplay, {"--help"});
  ASSERT_EQ(program.wait_for_exit(), 0);
  std::ifstream page(fs::path(QMRK_SOURCE_DIR) / "resources" / "linux" / "qmrk.1.in");
  const std::string whole(std::istreambuf_iterator<char>(page), {});
  const std::string manual = whole.substr(std::min(whole.find(".SH OPTIONS"), whole.size()),
                                          whole.find(".SH FILES") - whole.find(".SH OPTIONS"));
  std::vector<std::string> options;
  for (const std::string& line : program.lines()) {
    // "  -h, --help  Displays ..." and "  --single-shot  Asks ...": every long name.
    for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
      const std::size_t end = line.find_first_of(" ,", at);
      options.push_back(line.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end;
    }
  }
  ASSERT_GE(options.size(), 3u) << all_lines(program);
  for (std::string option : options) {
    std::string escaped;  // as roff writes it: \-\-single\-shot
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos) << option << " is not in the manual";
  }
}

TEST(Program, FatalStartUpFailureEndsWithOne) {
  ProgramCopy program("fatal");
  // Neither the application directory nor the working directory can hold a "data" folder,
  // so the settings folder cannot be made: start-up cannot go on.
  std::ofstream(program.app_dir() / "data") << "not a folder";
  std::ofstream(program.cwd() / "data") << "not a folder";
  program.start();
  EXPECT_EQ(program.wait_for_exit(), 1);
  bool fatal = false;
  for (const std::string& line : program.lines()) fatal |= line.rfind("Fatal error: ", 0) == 0;
  EXPECT_TRUE(fatal);
}

}  // namespace
