#pragma once

// Runs the real, built program as a user would start it, and drives it from outside.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmrk::testing {

namespace fs = std::filesystem;

// How long a test waits for the program or the display to do what it asked: long enough for
// a sanitizer build on two busy cores; a wait ends as soon as its event has come.
inline constexpr int kProgramPatienceMs = 60000;

// Looks again every 20 ms until done() holds; false when the patience ran out first. For the
// tests of a program in a process of its own, which have no event loop of theirs: what they
// wait for happens in another process (a window the X server maps, a file, a line printed),
// and no event of it reaches this one. Where an event loop runs, wait_until waits in it.
inline bool poll_until(const std::function<bool()>& done, int timeout_ms = kProgramPatienceMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QThread::msleep(20);
  }
  return true;
}

// A copy of the built program in a folder of its own, so that its application directory,
// working directory and home are the test's.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& name) {
    root_ = fs::temp_directory_path() / ("qmrk-process-" + name);
    fs::remove_all(root_);
    fs::create_directories(app_dir());
    fs::create_directories(cwd());
    fs::copy_file(fs::path(QMRK_BINARY_DIR) / "qmrk", app_dir() / "qmrk");
  }
  // A second start of the copy `first` stands for: the same folders, a process of its own.
  // The folder stays until `first` is destroyed.
  struct SameCopy {};
  ProgramCopy(const ProgramCopy& first, SameCopy) : root_(first.root_), owns_folder_(false) {}
  ~ProgramCopy() {
    kill();
    if (owns_folder_) fs::remove_all(root_);
  }
  // Ends the process as SIGKILL does: no clean-up of its own runs.
  void kill() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  // Sends the running program a signal, as `kill -SIG` does.
  void send_signal(int signal_number) {
    ASSERT_EQ(::kill(static_cast<pid_t>(process_.processId()), signal_number), 0);
  }
  fs::path app_dir() const { return root_ / "app"; }
  fs::path cwd() const { return root_ / "cwd"; }

  void start(const QStringList& extra_environment = {}, const QStringList& arguments = {}) {
    QStringList environment = QProcess::systemEnvironment();
    environment << ("HOME=" + QString::fromStdString((root_ / "home").string()))
                << extra_environment;
    process_.setEnvironment(environment);
    process_.setWorkingDirectory(QString::fromStdString(cwd().string()));
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QString::fromStdString((app_dir() / "qmrk").string()), arguments);
    ASSERT_TRUE(process_.waitForStarted());
  }

  // Reads standard output until a line equal to `line` arrives.
  bool wait_for_line(const std::string& line, int timeout_ms = kProgramPatienceMs) {
    return wait_for([&](const std::string& seen) { return seen == line; }, 0, timeout_ms)
        .has_value();
  }

  // Reads standard output until a line that begins with `prefix` arrives, looking at the
  // lines from number `from` on (lines() of an earlier run come first); returns that line.
  std::optional<std::string> wait_for_line_starting(const std::string& prefix, std::size_t from = 0,
                                                    int timeout_ms = kProgramPatienceMs) {
    return wait_for([&](const std::string& seen) { return seen.rfind(prefix, 0) == 0; }, from,
                    timeout_ms);
  }

  // Whether the program has ended, waiting at most wait_ms for it.
  bool has_ended(int wait_ms) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(wait_ms);
  }

  // The exit code, or -1 when the program crashed or is still running when the time is up.
  int wait_for_exit(int timeout_ms = kProgramPatienceMs) {
    // waitForFinished is false for a process that has_ended() saw end already.
    const bool ended =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
    read_lines();
    if (!ended) {
      std::string printed;
      for (const std::string& line : lines_) printed += "  " + line + "\n";
      ADD_FAILURE() << "the program did not end; it printed:\n"
                    << printed << buffer_ << "\nand on its error output:\n"
                    << stderr_text();
      return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  const std::vector<std::string>& lines() {
    read_lines();
    return lines_;
  }
  std::string stderr_text() { return process_.readAllStandardError().toStdString(); }

 private:
  template <typename Match>
  std::optional<std::string> wait_for(const Match& match, std::size_t from, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
      read_lines();
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (match(lines_[i])) return lines_[i];
      }
      if (process_.state() == QProcess::NotRunning) return std::nullopt;
      process_.waitForReadyRead(100);
    }
    return std::nullopt;
  }

  void read_lines() {
    buffer_ += process_.readAllStandardOutput().toStdString();
    std::size_t end;
    while ((end = buffer_.find('\n')) != std::string::npos) {
      lines_.push_back(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
    }
  }

  fs::path root_;
  bool owns_folder_ = true;
  QProcess process_;
  std::string buffer_;
  std::vector<std::string> lines_;
};

inline std::string run_tool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  tool.waitForFinished(kProgramPatienceMs);
  return tool.readAllStandardOutput().trimmed().toStdString();
}

// The ids of the shown windows titled exactly `title`, one a line. xdotool ends with an X
// error when a window goes away while it reads the window's name: that search saw only part
// of the display, so it is made again, as many times as windows keep going away.
inline std::string shown_windows(const std::string& title) {
  std::string ids;
  poll_until([&] {
    QProcess search;
    search.start("xdotool",
                 {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")});
    search.waitForFinished(kProgramPatienceMs);
    ids = search.readAllStandardOutput().trimmed().toStdString();
    return !search.readAllStandardError().contains("X Error");
  });
  return ids;
}

// The id of the shown window titled exactly `title`, or "" when none appears in time.
inline std::string wait_for_window(const std::string& title) {
  std::string id;
  poll_until([&] {
    id = shown_windows(title);
    return !id.empty();
  });
  return id.substr(0, id.find('\n'));
}

inline bool window_shown(const std::string& title) { return !shown_windows(title).empty(); }

// Whether the window with this id is on the screen; false once it is gone.
inline bool window_viewable(const std::string& window) {
  return run_tool("xwininfo", {"-id", QString::fromStdString(window)}).find("IsViewable") !=
         std::string::npos;
}

inline std::string main_window_id() { return wait_for_window("QMRK"); }

// Who has the keyboard: the window with the X server's focus and the window manager's active
// window, for the message of a test that waited for a window to get it.
inline std::string keyboard_focus_text() {
  return "the focus is on " + run_tool("xdotool", {"getwindowfocus", "-f"}) +
         ", the window manager's active window is " + run_tool("xdotool", {"getactivewindow"});
}

// Asks the window manager to activate the window and waits until the X server has the keyboard
// focus on it, so that keys pressed next reach it; fails the test when it never does. (xdotool's
// own --sync looks at the window manager's record, and gives up silently after 15 s.)
inline bool activate_window(const std::string& window) {
  run_tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(window)});
  if (poll_until([&] { return run_tool("xdotool", {"getwindowfocus"}) == window; })) return true;
  ADD_FAILURE() << "the window " << window
                << " never got the keyboard focus: " << keyboard_focus_text();
  return false;
}

// Closes the main window as the window manager does when the user closes it: the
// WM_DELETE_WINDOW request that Alt+F4 or the title bar's close button makes openbox send.
// Sent straight to the window, it needs no keyboard focus and no key binding of the window
// manager (tests/e2e_settings/program_restart_test.cpp closes with the key itself). False,
// with a failure saying why, when there is no main window to close or it stays.
inline bool close_main_window() {
  const std::string window = main_window_id();
  if (window.empty()) {
    ADD_FAILURE() << "no main window to close";
    return false;
  }
  QProcess close;
  close.start(QStringLiteral(QMRK_BINARY_DIR "/qmrk_close_window"),
              {QString::fromStdString(window)});
  if (!close.waitForFinished(kProgramPatienceMs) || close.exitCode() != 0) {
    ADD_FAILURE() << "the close request did not reach the main window " << window << ": "
                  << close.readAllStandardError().toStdString();
    return false;
  }
  if (poll_until([&] { return !window_viewable(window); })) return true;
  ADD_FAILURE() << "the close request left the main window " << window << " open";
  return false;
}

}  // namespace qmrk::testing
