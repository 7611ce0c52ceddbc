/*
 * Launches a private D-Bus daemon, a notification server and a tray host as child processes and
 * reads back the notices the server passes on. The bus must come first: its address arrives
 * through a pipe and goes into the environment, where the later children find it. The server's
 * configuration names a generated shell script that appends one tab-separated line per notice, and
 * notices() parses that file afresh at each call. A process id of zero means not running, which
 * lets the server be stopped and started again within one session.
 */
#include "e2e_desktop/desktop_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qmrk::testing {

namespace fs = std::filesystem;

namespace {

// Starts a program with its output in `log` (or in the pipe `output_fd` when given).
pid_t spawn(const std::vector<std::string>& command, const fs::path& log, int output_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors open the same log separately; O_APPEND keeps one from writing over the
  // other.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) {
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(rc));
  }
  return pid;
}

// Zero must be skipped, because kill with id 0 would signal the test's own process group. Waiting
// reaps the child, and resetting the id makes a second call do nothing.
void end(pid_t& pid) {
  if (pid == 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = 0;
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

DesktopSession* the_session = nullptr;

}  // namespace

DesktopSession::DesktopSession(const fs::path& folder) : folder_(folder) {
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("cannot make a pipe");
  bus_ = spawn({"dbus-daemon", "--config-file=" QMRK_DESKTOP_DIR "/session-bus.conf", "--nofork",
                "--address=unix:dir=" + folder_.string(), "--print-address=1"},
               folder_ / "dbus.log", pipe_fds[1]);
  ::close(pipe_fds[1]);
  // The parent's write end is closed by now, so a daemon that dies without printing gives end of
  // file and an empty line instead of a read that blocks for good.
  const std::string address = read_line(pipe_fds[0]);
  ::close(pipe_fds[0]);
  if (address.empty()) throw std::runtime_error("the session bus printed no address");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // The script leaves out its fourth argument, so the columns stand in the order notices() reads
  // them: name, summary, body, urgency.
  const fs::path recorder = folder_ / "record-notice";
  std::ofstream(recorder) << "#!/bin/sh\n"
                          << "printf '%s\\t%s\\t%s\\t%s\\n' \"$1\" \"$2\" \"$3\" \"$5\" >> '"
                          << (folder_ / "notices.tsv").string() << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
  std::ifstream in(QMRK_DESKTOP_DIR "/dunstrc.in");
  std::stringstream config;
  config << in.rdbuf();
  std::string text = config.str();
  text.replace(text.find("@RECORDER@"), std::strlen("@RECORDER@"), recorder.string());
  std::ofstream(folder_ / "dunstrc") << text;
  start_notification_server();

  trayer_ = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                   "--height", "32", "--margin", "40", "--transparent", "false", "--tint",
                   "0xdddddd", "--SetDockType", "true", "--SetPartialStrut", "false"},
                  folder_ / "trayer.log");
  // Set last, so a constructor that throws leaves no session to be found.
  the_session = this;
}

DesktopSession::~DesktopSession() {
  the_session = nullptr;
  end(trayer_);
  end(dunst_);
  end(bus_);
}

void DesktopSession::stop_notification_server() { end(dunst_); }

void DesktopSession::start_notification_server() {
  if (dunst_ != 0) return;
  dunst_ = spawn({"dunst", "-config", (folder_ / "dunstrc").string()}, folder_ / "dunst.log");
}

std::vector<RecordedNotice> DesktopSession::notices() const {
  std::vector<RecordedNotice> notices;
  std::ifstream file(folder_ / "notices.tsv");
  for (std::string line; std::getline(file, line);) {
    RecordedNotice notice;
    std::istringstream fields(line);
    std::getline(fields, notice.app_name, '\t');
    std::getline(fields, notice.summary, '\t');
    std::getline(fields, notice.body, '\t');
    std::getline(fields, notice.urgency, '\t');
    notices.push_back(notice);
  }
  return notices;
}

DesktopSession& desktop_session() {
  if (the_session == nullptr) throw std::logic_error("no desktop session");
  return *the_session;
}

}  // namespace qmrk::testing
