/*
 * Reads the host name into all but the last byte of a 256-byte buffer, which stays zero, so even a
 * cut name ends properly.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host_name.h"

namespace qmrk::platform {

std::string host_name() {
  std::vector<char> buffer(256);
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
    throw std::runtime_error(std::string("gethostname failed: ") + std::strerror(errno));
  }
  buffer.back() = '\0';
  return std::string(buffer.data());
}

}  // namespace qmrk::platform
