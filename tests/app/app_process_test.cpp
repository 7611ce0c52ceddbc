// The real program, started as a user would start it, on a virtual display with openbox.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A copy of the built program in a folder of its own, so that its application directory,
// working directory and home are the test's.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& name, bool with_icon = true) {
    root_ = fs::temp_directory_path() / ("qmrk-process-" + name);
    fs::remove_all(root_);
    fs::create_directories(app_dir());
    fs::create_directories(cwd());
    fs::copy_file(fs::path(QMRK_BINARY_DIR) / "qmrk", app_dir() / "qmrk");
    if (with_icon) fs::copy_file(fs::path(QMRK_SOURCE_DIR) / "resources" / "app.ico", app_dir() / "app.ico");
  }
  ~ProgramCopy() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
    fs::remove_all(root_);
  }
  fs::path app_dir() const { return root_ / "app"; }
  fs::path cwd() const { return root_ / "cwd"; }

  void start(const QStringList& extra_environment = {}) {
    QStringList environment = QProcess::systemEnvironment();
    environment << ("HOME=" + QString::fromStdString((root_ / "home").string())) << extra_environment;
    process_.setEnvironment(environment);
    process_.setWorkingDirectory(QString::fromStdString(cwd().string()));
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QString::fromStdString((app_dir() / "qmrk").string()), {});
    ASSERT_TRUE(process_.waitForStarted());
  }

  // Reads standard output until a line equal to `line` arrives.
  bool wait_for_line(const std::string& line, int timeout_ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
      read_lines();
      for (const std::string& seen : lines_) {
        if (seen == line) return true;
      }
      if (process_.state() == QProcess::NotRunning) return false;
      process_.waitForReadyRead(100);
    }
    return false;
  }

  int wait_for_exit(int timeout_ms = 20000) {
    EXPECT_TRUE(process_.waitForFinished(timeout_ms));
    read_lines();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  const std::vector<std::string>& lines() {
    read_lines();
    return lines_;
  }
  std::string stderr_text() { return process_.readAllStandardError().toStdString(); }

 private:
  void read_lines() {
    buffer_ += process_.readAllStandardOutput().toStdString();
    std::size_t end;
    while ((end = buffer_.find('\n')) != std::string::npos) {
      lines_.push_back(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
    }
  }

  fs::path root_;
  QProcess process_;
  std::string buffer_;
  std::vector<std::string> lines_;
};

std::string run_tool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  tool.waitForFinished(10000);
  return tool.readAllStandardOutput().trimmed().toStdString();
}

std::string main_window_id() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string id = run_tool("xdotool", {"search", "--onlyvisible", "--name", "^QMRK$"});
    if (!id.empty()) return id.substr(0, id.find('\n'));
    QThread::msleep(100);
  }
  return {};
}

// Each expected line begins with its prefix, in this order, other lines may come between.
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes) {
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < prefixes.size() && line.rfind(prefixes[next], 0) == 0 &&
        (!prefixes[next].empty() || line.empty())) {
      ++next;
    }
  }
  EXPECT_EQ(next, prefixes.size()) << "missing from here on: '" << (next < prefixes.size() ? prefixes[next] : "")
                                   << "'";
}

TEST(Program, PrintsTheStartUpLinesInOrderAndEndsWithZeroWhenClosed) {
  ProgramCopy program("startup");
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
  const std::string app_dir = program.app_dir().string();
  expect_in_order(program.lines(),
                  {"Application directory: " + app_dir, "Using data directory: " + app_dir + "/data",
                   "User data directory: " + app_dir + "/data", "Starting Quellmark...", "Executable: " + app_dir,
                   "Qt runtime version: ", "Running as packaged executable: ", "Current admin status: ", "",
                   "=== Starting Quellmark ===", "Executable: ", "Qt runtime version: ", "Running as admin: ",
                   "Using data directory: ", "Application directory: " + app_dir,
                   "User data directory: " + app_dir + "/data",
                   "Settings file: " + app_dir + "/data/settings.json", "Finished creating widgets",
                   "=== Initialization complete ===", "", "Starting main application loop...",
                   "Calling mainloop()..."});
  EXPECT_FALSE(fs::exists(program.app_dir() / "data" / ".test"));

  // The window manager's close (Alt+F4 under openbox) goes through the program's closing.
  const std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  run_tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(window)});
  run_tool("xdotool", {"key", "--clearmodifiers", "alt+F4"});
  EXPECT_EQ(program.wait_for_exit(), 0) << program.stderr_text();
  EXPECT_EQ(program.lines().back(), "Mainloop ended");
}

TEST(Program, SaysSoWhenTheIconIsMissing) {
  ProgramCopy program("no-icon", /*with_icon=*/false);
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));
  bool reported = false;
  for (const std::string& line : program.lines()) {
    reported |= line == "Icon file not found at: " + (program.app_dir() / "app.ico").string();
  }
  EXPECT_TRUE(reported);
}

TEST(Program, MainWindowIsPhysicalPixelsEvenWhenQtIsToldToScale) {
  ProgramCopy program("scaled");
  program.start({"QT_SCALE_FACTOR=1.5"});
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));
  const std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  const std::string geometry = run_tool("xdotool", {"getwindowgeometry", QString::fromStdString(window)});
  EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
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
