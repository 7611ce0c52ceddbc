#include <unistd.h>

#include <cerrno>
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
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool is_process_elevated() { return ::geteuid() == 0; }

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

}  // namespace qmrk::platform
