// `qmrk --start PROFILE`, --stop, --pause, --resume and --status: the real program started by
// them and told by them what to do, on a virtual display with openbox.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/program_copy.h"

namespace fs = std::filesystem;

namespace {

using qmrk::testing::poll_until;
using qmrk::testing::ProgramCopy;
using qmrk::testing::run_tool;

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string all_lines(ProgramCopy& program) {
  std::string text;
  for (const std::string& line : program.lines()) text += line + "\n";
  return text;
}

struct Outcome {
  int exit_code;
  std::string printed;
  std::string error;
};

class RemoteControl : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(settings_.parent_path());
    // "idle" has no save path: a watch cannot start with it.
    std::ofstream(settings_) << R"({"desk": {"save_path": ")" << shots_.string()
                             << R"(", "screenshot_area": "0,0,40,40", "monitor_area": "0,0,40,40",)"
                             << R"( "min_interval": 0.5}, "idle": {"sensitivity": 30},)"
                             << R"( "__last_selected__": "idle"})";
  }

  // Starts the program with these arguments and waits for it to end.
  Outcome ask(const QStringList& arguments) {
    ProgramCopy asking(program_, ProgramCopy::SameCopy{});
    asking.start({}, arguments);
    // The running copy prints a few lines a pass: read meanwhile, it never waits on a full pipe.
    poll_until([&] {
      program_.lines();
      return asking.has_ended(20);
    });
    const int exit_code = asking.wait_for_exit();
    return {exit_code, all_lines(asking), asking.stderr_text()};
  }

  ProgramCopy program_{"remote-control"};
  const fs::path settings_ = program_.app_dir() / "data" / "settings.json";
  const fs::path shots_ = program_.app_dir() / "shots";
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An unknown profile changes nothing, with or without a running copy: no window, no watch, no
// file written.
TEST_F(RemoteControl, AnUnknownProfileEndsWithTwoAndChangesNothing) {
  const std::string before = read_whole(settings_);
  const Outcome alone = ask({"--start", "nope"});
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_TRUE(contains(alone.error,
                       "qmrk: There is no profile named \"nope\" (the profiles are "
                       "\"desk\", \"idle\") in " +
                           settings_.string() + "."))
      << alone.error;
  EXPECT_FALSE(contains(alone.printed, "Starting Quellmark")) << alone.printed;
  EXPECT_EQ(read_whole(settings_), before);

  program_.start();
  ASSERT_TRUE(program_.wait_for_line("Calling mainloop()...")) << program_.stderr_text();
  const Outcome running = ask({"--start", "nope"});
  EXPECT_EQ(running.exit_code, 2) << running.printed;
  EXPECT_TRUE(contains(running.error, "qmrk: There is no profile named \"nope\"")) << running.error;
  const Outcome status = ask({"--status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_TRUE(contains(status.printed, "Idle")) << status.printed;
  EXPECT_FALSE(fs::exists(shots_));
  program_.send_signal(SIGTERM);
  EXPECT_EQ(program_.wait_for_exit(), 0);
}

// A start from the command line with the window minimised, then the watch driven from outside
// through all its states; every command says what it did and ends with its code.
TEST_F(RemoteControl, StartsMinimisedAndIsDrivenFromOutside) {
  program_.start({}, {"--start", "desk", "--minimized"});
  ASSERT_TRUE(program_.wait_for_line("Started capture"))
      << all_lines(program_) << program_.stderr_text();
  // Without a tray the window waits minimised: the window manager keeps it iconic. (The
  // toolkit's own group leader window bears the title too, never mapped.)
  const auto iconic = [] {
    for (const QString& window :
         QString::fromStdString(run_tool("xdotool", {"search", "--name", "^QMRK$"})).split('\n')) {
      if (!window.isEmpty() && contains(run_tool("xprop", {"-id", window, "WM_STATE"}), "Iconic")) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(poll_until([&] {
    program_.lines();
    return iconic();
  })) << "the main window is not minimised";

  struct Step {
    QStringList arguments;
    int exit_code;
    std::string printed;
  };
  const std::vector<Step> steps = {
      {{"--status"}, 0, "Watching since "},
      {{"--start", "desk"}, 0, "Already watching with this profile: Watching since "},
      // A profile with which no watch can start is refused before anything is stopped.
      {{"--start", "idle"}, 1, "The watch did not start: Please select a save path"},
      {{"--status"}, 0, "Watching since "},
      {{"--pause"}, 0, "Paused the watch: Paused: watching since "},
      {{"--pause"}, 0, "The watch was already paused"},
      {{"--status"}, 1, "Paused: watching since "},
      {{"--resume"}, 0, "Resumed the watch: Watching since "},
      {{"--resume"}, 0, "The watch was not paused"},
      {{"--stop"}, 0, "Stopped the watch"},
      {{"--status"}, 1, "Idle"},
      {{"--stop"}, 0, "No watch was running"},
      {{"--pause"}, 1, "No watch is running"},
      {{"--start", "desk"}, 0, "Watching: Watching since "},
      {{"--status"}, 0, "Watching since "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments.join(' ').toStdString());
    const Outcome outcome = ask(step.arguments);
    EXPECT_EQ(outcome.exit_code, step.exit_code) << outcome.printed << outcome.error;
    EXPECT_TRUE(contains(outcome.printed, step.printed)) << outcome.printed << outcome.error;
  }
  EXPECT_TRUE(poll_until([&] {
    program_.lines();
    return fs::exists(shots_) && !fs::is_empty(shots_);
  })) << "the watch saved nothing";
  program_.send_signal(SIGTERM);
  EXPECT_EQ(program_.wait_for_exit(), 0);
  const Outcome after = ask({"--status"});
  EXPECT_EQ(after.exit_code, 1);
  EXPECT_TRUE(contains(after.printed, "QMRK is not running")) << after.printed;
}

}  // namespace
