// `qmrk --start PROFILE`, --stop, --pause, --resume and --status: the real program started by
// them and told by them what to do, on a virtual display with openbox.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QSysInfo>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/single_instance.h"
#include "core/identity.h"
#include "platform/session_start.h"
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

// What the window manager says of the state of the windows titled QMRK: "Iconic", "Normal",
// or neither once the window is withdrawn. (The toolkit's own group leader window bears the
// title too, never mapped, and has none.)
std::string main_window_states() {
  std::string states;
  for (const QString& window :
       QString::fromStdString(run_tool("xdotool", {"search", "--name", "^QMRK$"})).split('\n')) {
    if (!window.isEmpty()) states += run_tool("xprop", {"-id", window, "WM_STATE"}) + "\n";
  }
  return states;
}

bool main_window_iconic() { return contains(main_window_states(), "Iconic"); }
bool main_window_withdrawn() {
  const std::string states = main_window_states();
  return !contains(states, "Iconic") && !contains(states, "Normal");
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
  // Without a tray the window waits minimised: the window manager keeps it iconic.
  EXPECT_TRUE(poll_until([&] {
    program_.lines();
    return main_window_iconic();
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

// At login the tray's host may start after the program: a start in the tray waits minimised,
// and once a tray comes up (a real one, trayer) the icon is in it and the window goes there,
// the watch going on.
TEST_F(RemoteControl, AStartInTheTrayGoesThereWhenTheTrayComesUpLater) {
  program_.start({}, {"--start", "desk", "--minimized"});
  ASSERT_TRUE(program_.wait_for_line("No system tray: the program shows no tray icon"))
      << all_lines(program_) << program_.stderr_text();
  ASSERT_TRUE(program_.wait_for_line("Started capture")) << all_lines(program_);
  ASSERT_TRUE(poll_until([&] {
    program_.lines();
    return main_window_iconic();
  })) << "the main window is not minimised";

  QProcess tray_host;
  tray_host.setStandardOutputFile(QProcess::nullDevice());
  tray_host.setStandardErrorFile(QProcess::nullDevice());
  tray_host.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "32", "--SetDockType", "true"});
  ASSERT_TRUE(tray_host.waitForStarted());
  struct Ending {
    QProcess& process;
    ~Ending() {
      process.terminate();
      process.waitForFinished();
    }
  } ending{tray_host};
  EXPECT_TRUE(program_.wait_for_line("The desktop's tray came up: the program shows its tray icon"))
      << all_lines(program_);
  EXPECT_TRUE(program_.wait_for_line("Started in the tray, which came up after the program"))
      << all_lines(program_);
  // Read meanwhile: the program never waits on a full pipe.
  const auto keep_reading = [&] {
    program_.has_ended(20);
    program_.lines();
  };
  // The icon is a window of the program's inside the tray's panel.
  const auto icon_in_tray = [] {
    for (const QString& panel :
         QString::fromStdString(run_tool("xdotool", {"search", "--classname", "^panel$"}))
             .split('\n')) {
      if (!panel.isEmpty() &&
          contains(run_tool("xwininfo", {"-tree", "-id", panel}), "(\"qmrk\" \"qmrk\")")) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(poll_until([&] {
    keep_reading();
    return icon_in_tray();
  })) << "no icon in the tray";
  EXPECT_TRUE(poll_until([&] {
    keep_reading();
    return main_window_withdrawn();
  })) << "the window is still "
      << main_window_states();
  const Outcome status = ask({"--status"});
  EXPECT_EQ(status.exit_code, 0) << status.printed;
  EXPECT_TRUE(contains(status.printed, "Watching since ")) << status.printed;
  program_.send_signal(SIGTERM);
  EXPECT_EQ(program_.wait_for_exit(), 0);
}

// The entry that starts a watch at login, launched as the desktop launches it (GLib's
// `gio launch`, which reads Exec as GNOME and most desktops do): the real program, from a
// folder whose name needs quoting, watches with a profile whose name does too.
TEST(LoginStart, TheDesktopSessionEntryStartsAWatchWithTheProfile) {
  ProgramCopy program{"login start 'x' $HOME \"q\""};
  const fs::path data = program.app_dir() / "data";
  // Outside the copy's folder, whose name a JSON text would have to escape.
  const fs::path shots = fs::temp_directory_path() / "qmrk-login-start-shots";
  fs::remove_all(shots);
  fs::create_directories(data);
  const std::string profile = "Front desk caf\xc3\xa9";
  std::ofstream(data / "settings.json")
      << R"({")" << profile << R"(": {"save_path": ")" << shots.string()
      << R"(", "screenshot_area": "0,0,40,40", "monitor_area": "0,0,40,40", "min_interval": 0.5},)"
      << R"( "idle": {}, "__last_selected__": "idle"})";
  const fs::path config = program.app_dir().parent_path() / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const qmrk::platform::SessionStartEntry entry{std::string(qmrk::kAppId), "QMRK"};
  const fs::path executable = program.app_dir() / "qmrk";
  qmrk::platform::write_session_start(entry,
                                      {executable.string(), "--start", profile, "--minimized"});
  const QString entry_file = QString::fromStdString(qmrk::platform::session_start_place(entry));
  unsetenv("XDG_CONFIG_HOME");

  QProcess launch;
  QStringList environment = QProcess::systemEnvironment();
  environment << ("HOME=" +
                  QString::fromStdString((program.app_dir().parent_path() / "home").string()));
  environment.removeIf(
      [](const QString& variable) { return variable.startsWith("DBUS_SESSION_BUS_ADDRESS="); });
  launch.setEnvironment(environment);
  launch.setWorkingDirectory(QString::fromStdString(program.cwd().string()));
  // The launched program inherits gio's output: kept in files, which outlive gio, for the
  // message of a failure.
  const fs::path printed = program.app_dir().parent_path() / "launched-output.txt";
  const fs::path errors = program.app_dir().parent_path() / "launched-errors.txt";
  launch.setStandardOutputFile(QString::fromStdString(printed.string()));
  launch.setStandardErrorFile(QString::fromStdString(errors.string()));
  launch.start("gio", {"launch", entry_file});
  ASSERT_TRUE(launch.waitForFinished(qmrk::testing::kProgramPatienceMs));
  ASSERT_EQ(launch.exitCode(), 0) << read_whole(errors);

  // The launched program is not a child of this test: it is found by its executable, and
  // ended by its id only while it is still that program.
  const auto runs_the_copy = [&](pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == executable;
  };
  pid_t launched = 0;
  ASSERT_TRUE(poll_until([&] {
    for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
      const std::string name = process.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (runs_the_copy(static_cast<pid_t>(std::stol(name)))) {
        launched = static_cast<pid_t>(std::stol(name));
        return true;
      }
    }
    return false;
  })) << "gio started no "
      << executable;
  struct Ending {
    std::function<bool(pid_t)> still_running;
    pid_t pid;
    ~Ending() {
      if (still_running(pid)) ::kill(pid, SIGTERM);
    }
  } ending{runs_the_copy, launched};

  const auto what_it_said = [&] {
    return "\nThe launched program " + std::string(runs_the_copy(launched) ? "runs" : "has ended") +
           "; it printed:\n" + read_whole(printed) + "\non its error output:\n" +
           read_whole(errors) + "\nin its log:\n" + read_whole(data / "qmrk.log");
  };
  Outcome status{};
  ASSERT_TRUE(poll_until([&] {
    ProgramCopy asking(program, ProgramCopy::SameCopy{});
    asking.start({}, {"--status"});
    status.exit_code = asking.wait_for_exit();
    status.printed = all_lines(asking);
    return status.exit_code == 0;
  })) << status.printed
      << what_it_said();
  EXPECT_TRUE(contains(status.printed, "Watching since ")) << status.printed;
  EXPECT_TRUE(poll_until([&] { return fs::exists(shots) && !fs::is_empty(shots); }))
      << "the watch saved nothing";
  EXPECT_TRUE(contains(read_whole(data / "qmrk.log"), "Starting a watch with the profile " +
                                                          profile + ", as the command line asked"));
  // It saves and ends as at a logout.
  ASSERT_EQ(::kill(launched, SIGTERM), 0);
  EXPECT_TRUE(poll_until([&] { return !runs_the_copy(launched); }));
}

// A start that only asks (`qmrk --status` and the like) reads the lock and never takes it: a
// real start at the same moment, such as one at login while a script asks for the status, gets
// it. What the lock names tells a running copy from one that has ended.
TEST(AskingStart, OnlyReadsTheLock) {
  const fs::path data = fs::temp_directory_path() / "qmrk-asking-start";
  fs::remove_all(data);
  fs::create_directories(data);
  const qmrk::SingleInstance asking(data, qmrk::SingleInstance::AskOnly{});
  EXPECT_FALSE(asking.lock_names_running_copy()) << "no lock file";
  {
    const qmrk::SingleInstance starting(data);
    EXPECT_TRUE(starting.acquired()) << "the asking side holds the lock";
    EXPECT_TRUE(asking.lock_names_running_copy());
  }
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string host = QSysInfo::machineHostName().toStdString();
  for (const auto& [pid, running] : {std::pair{::getpid(), true}, std::pair{ended, false}}) {
    std::ofstream(data / "qmrk.lock") << pid << "\nqmrk\n" << host << "\n";
    EXPECT_EQ(asking.lock_names_running_copy(), running) << "a lock of the process " << pid;
  }
  // Another machine's copy on a shared folder cannot be looked at: it counts as running.
  std::ofstream(data / "qmrk.lock") << ended << "\nqmrk\nanother-" << host << "\n";
  EXPECT_TRUE(asking.lock_names_running_copy());
  fs::remove_all(data);
}

}  // namespace
