// The real program, started as a user would start it, on a virtual display with openbox.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/version.h"
#include "support/program_copy.h"
#include "support/small_disk.h"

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

  // The window manager's close request (what Alt+F4 sends under openbox) goes through the
  // program's closing.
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

// The whole talk as one PDF, from the command line with no display: written once, then refused
// with 2 unless --overwrite is given.
TEST(CommandLine, ExportPdfWritesTheCapturesWithoutADisplayAndNeverReplacesUnasked) {
  ProgramCopy program("command-line-pdf");
  const fs::path shots = program.app_dir() / "shots";
  fs::create_directories(shots);
  // A 1x1 PNG, as the program would save it: enough for a page.
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
      0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
      0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  for (const char* name : {"capture_20250302_140509_0.png", "capture_20250302_140515_1.png"}) {
    std::ofstream(shots / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png), sizeof png);
  }
  const fs::path out = program.app_dir() / "talk.pdf";
  const QStringList arguments{"--export-pdf", QString::fromStdString(shots.string()),
                              QString::fromStdString(out.string())};
  program.start(kNoDisplay, arguments);
  ASSERT_EQ(program.wait_for_exit(), 0) << program.stderr_text();
  EXPECT_NE(all_lines(program).find("Exported 2 pages to "), std::string::npos)
      << all_lines(program);
  ASSERT_TRUE(fs::exists(out));
  const auto written = fs::file_size(out);
  EXPECT_FALSE(fs::exists(program.app_dir() / "data")) << "a data folder was made";

  ProgramCopy again(program, ProgramCopy::SameCopy{});
  again.start(kNoDisplay, arguments);
  EXPECT_EQ(again.wait_for_exit(), 2);
  EXPECT_NE(again.stderr_text().find("qmrk: the PDF was not written: " + out.string() +
                                     " exists (--overwrite replaces it)."),
            std::string::npos)
      << again.stderr_text();
  EXPECT_EQ(fs::file_size(out), written);

  ProgramCopy asked(program, ProgramCopy::SameCopy{});
  asked.start(kNoDisplay, QStringList(arguments) << "--overwrite");
  EXPECT_EQ(asked.wait_for_exit(), 0) << asked.stderr_text();

  ProgramCopy wrong(program, ProgramCopy::SameCopy{});
  wrong.start(kNoDisplay, {"--stop", "--overwrite"});
  EXPECT_EQ(wrong.wait_for_exit(), 2);
  EXPECT_NE(wrong.stderr_text().find("qmrk: --overwrite is only for --export-pdf."),
            std::string::npos)
      << wrong.stderr_text();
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

// A signal to end (the system's shutdown, `kill`, Ctrl+C in the terminal, the terminal closed)
// closes as the window's close does: the window's place and the profile are saved, and the
// run ends with 0.
TEST(Program, AnEndingSignalSavesAsClosingDoesAndEndsWithZero) {
  for (const auto& [name, signal_number] : std::vector<std::pair<std::string, int>>{
           {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(name);
    ProgramCopy program("ending-signal");
    const fs::path settings = program.app_dir() / "data" / "settings.json";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"one": {"save_path": "/nowhere", "sensitivity": 40}})";
    program.start();
    ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
    program.send_signal(signal_number);
    EXPECT_EQ(program.wait_for_exit(), 0) << program.stderr_text();
    const std::vector<std::string>& lines = program.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Received " + name + ": closing as the window's close does"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Saved setting: one"), lines.end());
    std::ifstream in(settings);
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(saved.find("\"__last_selected__\": \"one\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"__window_geometry__\": \"1024x768+"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"sensitivity\": 40"), std::string::npos) << saved;
    EXPECT_FALSE(fs::exists(program.app_dir() / "data" / "qmrk.lock"));
  }
}

// A second signal while the first one's close is under way ends at once; the settings file is
// then the old one or the new one, whole, never a part of one.
TEST(Program, ASecondSignalEndsAtOnceAndLeavesTheSettingsWhole) {
  ProgramCopy program("second-signal");
  const fs::path settings = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  const std::string before = R"({"one": {"save_path": "/nowhere", "sensitivity": 40}})";
  std::ofstream(settings) << before;
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
  program.send_signal(SIGTERM);
  program.send_signal(SIGTERM);
  const int exit_code = program.wait_for_exit();
  EXPECT_TRUE(exit_code == 0 || exit_code == 128 + SIGTERM) << exit_code;
  std::ifstream in(settings);
  const std::string after(std::istreambuf_iterator<char>(in), {});
  if (after != before) {
    EXPECT_TRUE(after.starts_with("{\n    \"__last_selected__\": \"one\"") && after.ends_with("}"))
        << after;
  }
}

// A temporary folder of its own with a short path, so the channel's path fits in its address.
struct ShortFolder {
  ShortFolder() {
    char name[] = "/tmp/qmrk-t-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~ShortFolder() { fs::remove_all(path); }
  fs::path path;
};

// The name the request channel had in the shared temporary folder, where any user could take it.
fs::path old_channel_place(const fs::path& data_dir, const fs::path& temporary) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(fs::weakly_canonical(data_dir).string()) +
                                   '\0' + qgetenv("USER") + qgetenv("USERNAME"),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(24);
  return temporary / ("qmrk-" + digest.toStdString());
}

// Puts something that is not the program's channel under `path`, as another user could.
void plant(const std::string& kind, const fs::path& path, int& socket_fd) {
  if (kind == "file") {
    std::ofstream(path) << "taken";
  } else if (kind == "folder") {
    fs::create_directories(path);
  } else if (kind == "link") {
    fs::create_symlink("/nonexistent/qmrk", path);
  } else if (kind == "socket") {
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socket_fd, 1), 0);
  } else if (kind == "others' folder") {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << "needs root";
    fs::permissions(path, fs::perms::owner_all);
  } else if (kind == "open folder") {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
  }
}

// What stood at the shared temporary folder's channel name made every start fail ("Fatal error
// ... Unknown error 1"); the channel now lies in a folder only the user can create anything
// in, so the start and `--single-shot` work whatever another user put there.
TEST(SingleInstanceChannel, NothingPlantedInTheSharedTemporaryFolderStopsAStart) {
  for (const std::string kind : {"file", "folder", "link", "socket"}) {
    SCOPED_TRACE(kind);
    ProgramCopy program("channel-planted");
    const ShortFolder temporary_folder;
    const fs::path& temporary = temporary_folder.path;
    const QStringList environment = {"TMPDIR=" + QString::fromStdString(temporary.string()),
                                     "XDG_RUNTIME_DIR="};
    int socket_fd = -1;
    plant(kind, old_channel_place(program.app_dir() / "data", temporary), socket_fd);
    program.start(environment);
    ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
    ProgramCopy asking(program, ProgramCopy::SameCopy{});
    asking.start(environment, {"--single-shot"});
    EXPECT_EQ(asking.wait_for_exit(), 0) << all_lines(asking);
    EXPECT_TRUE(program.wait_for_line("A single shot was asked for from the command line"));
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(), 0) << all_lines(program) << program.stderr_text();
    if (socket_fd >= 0) ::close(socket_fd);
  }
}

// The channel's own folder taken or opened up by someone else: the program starts all the
// same and says once why `--single-shot` will not reach it; `--single-shot` says why too.
TEST(SingleInstanceChannel, AChannelFolderThatIsNotTheUsersOwnIsNotUsedAndSaysWhy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"others' folder", "belongs to another user (uid 65534)"},
      {"open folder", "is open to other users (mode 0777)"},
      {"file", "is not a folder"},
      {"link", "is not a folder"},
  };
  for (const auto& [kind, reason] : cases) {
    SCOPED_TRACE(kind);
    ProgramCopy program("channel-folder");
    const ShortFolder temporary_folder;
    const fs::path& temporary = temporary_folder.path;
    const QStringList environment = {"TMPDIR=" + QString::fromStdString(temporary.string()),
                                     "XDG_RUNTIME_DIR="};
    const fs::path folder = temporary / ("qmrk-" + std::to_string(::geteuid()));
    int socket_fd = -1;
    plant(kind, folder, socket_fd);
    program.start(environment);
    ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
    const std::string said = "qmrk --single-shot and later starts will not reach this copy: ";
    const std::vector<std::string>& lines = program.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.starts_with(said) &&
                                     line.find(folder.string()) != std::string::npos &&
                                     line.find(reason) != std::string::npos;
                            }),
              1)
        << all_lines(program);
    ProgramCopy asking(program, ProgramCopy::SameCopy{});
    asking.start(environment, {"--single-shot"});
    EXPECT_EQ(asking.wait_for_exit(), 1);
    EXPECT_TRUE(asking.wait_for_line_starting("Cannot reach the running QMRK: "))
        << all_lines(asking);
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(), 0);
    fs::remove_all(folder);
  }
}

// A flood of connections that never ask for anything: the program closes them after a moment
// and keeps few open at once, so it never runs out of descriptors and a later request gets in.
TEST(SingleInstanceChannel, IdleConnectionsAreClosedAndTheChannelStaysOpen) {
  ProgramCopy program("channel-flood");
  const ShortFolder runtime_folder;
  const fs::path& runtime = runtime_folder.path;
  const QStringList environment = {"XDG_RUNTIME_DIR=" + QString::fromStdString(runtime.string())};
  // The program gets few descriptors: fewer than the flood's connections.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit few{200, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  program.start(environment);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
  fs::path channel;
  for (const auto& entry : fs::directory_iterator(runtime)) {
    if (entry.is_socket()) channel = entry.path();
  }
  ASSERT_FALSE(channel.empty()) << "no channel in " << runtime;

  std::vector<int> flood;
  for (int i = 0; i < 600; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A connection waits while the program's backlog is full, a while.
    const timeval patience{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", channel.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      flood.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  // More than the program has descriptors: it kept none of them long.
  ASSERT_GT(flood.size(), 200u);
  // Every connection of the flood is closed by the program, none kept.
  EXPECT_TRUE(qmrk::testing::poll_until([&] {
    for (int& fd : flood) {
      if (fd < 0) continue;
      char byte = 0;
      if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
        ::close(fd);
        fd = -1;
      }
    }
    return std::all_of(flood.begin(), flood.end(), [](int fd) { return fd < 0; });
  })) << "connections left open by the program";
  for (const int fd : flood) {
    if (fd >= 0) ::close(fd);
  }
  ProgramCopy asking(program, ProgramCopy::SameCopy{});
  asking.start(environment, {"--single-shot"});
  EXPECT_EQ(asking.wait_for_exit(), 0) << all_lines(asking);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(), 0);
}

// An empty or garbled lock file names no running copy: it is taken over, and the start goes on.
TEST(Program, AnEmptyOrGarbledLockIsTakenOver) {
  for (const std::string content : {"", "garbage\nnot a lock\n"}) {
    SCOPED_TRACE(content);
    ProgramCopy program("garbled-lock");
    const fs::path lock = program.app_dir() / "data" / "qmrk.lock";
    fs::create_directories(lock.parent_path());
    std::ofstream(lock) << content;
    program.start();
    ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << all_lines(program);
    EXPECT_TRUE(program.wait_for_line("The lock file " + lock.string() +
                                      " names no running QMRK: taking it over"));
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(), 0);
  }
}

// The write probe never writes through a link put in its place, and leaves nothing behind.
TEST(Program, TheWriteProbeNeverWritesThroughALink) {
  ProgramCopy program("probe-link");
  const fs::path outside = program.cwd() / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_directories(program.app_dir() / "data");
  fs::create_symlink(outside, program.app_dir() / "data" / ".test");
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << all_lines(program);
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(program.app_dir() / "data" / ".test")));
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(), 0);
}

// A full data folder: the probe fails with the system's reason and leaves nothing behind.
TEST(Program, TheWriteProbeLeavesNothingOnAFullDisk) {
  ProgramCopy program("probe-full");
  qmrk::testing::SmallDisk disk(program.app_dir() / "data", 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  disk.fill_leaving(0);
  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << all_lines(program);
  EXPECT_TRUE(program.wait_for_line("Warning: Cannot write to data directory: cannot write " +
                                    (disk.folder() / ".test").string() +
                                    ": No space left on device"))
      << all_lines(program);
  EXPECT_FALSE(fs::exists(fs::symlink_status(disk.folder() / ".test")));
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(), 0);
}

// Both folders full: the run cannot even write its lock, and says that, not "already running".
TEST(Program, ALockThatCannotBeWrittenIsToldWithItsReason) {
  ProgramCopy program("lock-full");
  qmrk::testing::SmallDisk data(program.app_dir() / "data", 64 * 1024);
  if (!data.mounted()) GTEST_SKIP() << data.why_not();
  const fs::path per_user = program.app_dir().parent_path() / "home" / ".config" / "brindlewick";
  qmrk::testing::SmallDisk user(per_user, 64 * 1024);
  if (!user.mounted()) GTEST_SKIP() << user.why_not();
  fs::create_directories(per_user / "qmrk");
  data.fill_leaving(0);
  user.fill_leaving(0);
  program.start();
  const std::string box = qmrk::testing::wait_for_window("Error");
  ASSERT_FALSE(box.empty()) << all_lines(program);
  ASSERT_TRUE(qmrk::testing::activate_window(box));
  run_tool("xdotool", {"key", "Return"});
  EXPECT_EQ(program.wait_for_exit(), 1);
  const std::string printed = all_lines(program);
  EXPECT_EQ(printed.find("already running"), std::string::npos) << printed;
  const fs::path folder = per_user / "qmrk";
  EXPECT_NE(printed.find("Fatal error: Cannot write the lock file " +
                         (folder / "qmrk.lock").string() + " (cannot write " +
                         (folder / ".test").string() + ": No space left on device)\n"),
            std::string::npos)
      << printed;
  EXPECT_FALSE(fs::exists(folder / ".test"));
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
