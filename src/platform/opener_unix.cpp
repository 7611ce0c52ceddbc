/*
 * Starts xdg-open as a child process and turns its end into a text that can be polled for.
 * open_folder spawns the child and hands its pid to an XdgOpenRun, whose finished() asks waitpid
 * without blocking and keeps the text it arrives at. A failed spawn throws instead, so a run
 * exists only for a child that was started.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/opener.h"

extern char** environ;

namespace qmrk::platform {
namespace {

// What xdg-open's exit statuses mean, as its manual gives them.
std::string xdg_open_failure(int status) {
  std::string reason = "xdg-open ended with exit status " + std::to_string(status);
  switch (status) {
    case 1:
      return reason + ": error in the command line";
    case 2:
      return reason + ": the folder does not exist";
    case 3:
      return reason + ": a required tool could not be found";
    case 4:
      return reason + ": the action failed";
    default:
      return reason;
  }
}

class XdgOpenRun final : public OpenerRun {
 public:
  explicit XdgOpenRun(pid_t pid) : pid_(pid) {}

  std::optional<std::string> finished() override {
    // Once waitpid has collected the child, its pid may be reused, so later calls answer from the
    // stored text and never wait again.
    if (result_) return result_;
    int status = 0;
    pid_t ended = 0;
    do {
      ended = ::waitpid(pid_, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    // Zero under WNOHANG means the child still runs. Nothing is stored, so the next call asks
    // again.
    if (ended == 0) return std::nullopt;
    if (ended < 0) {
      result_ = "cannot follow xdg-open: " + std::string(std::strerror(errno));
    } else if (WIFEXITED(status)) {
      result_ = WEXITSTATUS(status) == 0 ? std::string() : xdg_open_failure(WEXITSTATUS(status));
    } else {
      result_ = "xdg-open was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result_;
  }

 private:
  pid_t pid_;
  std::optional<std::string> result_;
};

}  // namespace

std::unique_ptr<OpenerRun> open_folder(const std::string& path) {
  // posix_spawnp passes the path as one argv entry: no shell ever sees it.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself, so rc and not errno goes into the message.
  if (rc != 0) {
    throw std::runtime_error("cannot start xdg-open: " + std::string(std::strerror(rc)));
  }
  return std::make_unique<XdgOpenRun>(pid);
}

}  // namespace qmrk::platform
