#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process_info.h"

namespace qmrk::platform {

std::string executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw std::runtime_error(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
    }
    // readlink cuts a long path silently, so a full buffer may hide a cut: 4096 bytes returned
    // means retrying with 8192. It adds no terminator either, hence the explicit length.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool is_process_elevated() { return ::geteuid() == 0; }

bool process_exists(std::int64_t pid) {
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  // Signal 0 is only checked, never sent; another user's process refuses it and exists.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string per_user_data_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    throw std::runtime_error("HOME is not set");
  }
  std::string dir(home);
  if (dir.back() != '/') dir += '/';
  return dir + ".config/brindlewick/qmrk";
}

bool is_installed_copy(const std::string&) { return false; }

namespace {

// Why `folder` cannot hold the channel; empty when it is this user's own folder, for no one else.
std::string untrusted_because(const std::string& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return folder + ": " + std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
  if (status.st_uid != ::geteuid()) {
    return folder + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  }
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return folder + " is open to other users (mode " + mode + ")";
  }
  return {};
}

}  // namespace

std::string private_channel_folder(std::size_t name_length) {
  // A local socket's whole path must fit in its address.
  const auto fits = [&](const std::string& folder) {
    return folder.size() + 1 + name_length < sizeof(sockaddr_un::sun_path);
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && fits(runtime) &&
      untrusted_because(runtime).empty()) {
    return runtime;
  }
  const std::string own = "qmrk-" + std::to_string(::geteuid());
  const char* temporary = std::getenv("TMPDIR");
  std::string folder = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  if (folder.back() != '/') folder += '/';
  folder += own;
  if (!fits(folder)) folder = "/tmp/" + own;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
  }
  const std::string why = untrusted_because(folder);
  if (!why.empty()) throw std::runtime_error(why);
  return folder;
}

}  // namespace qmrk::platform
