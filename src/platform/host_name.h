#pragma once

#include <string>

namespace qmrk::platform {

// The computer's network host name exactly as the system reports it (UTF-8, no line break).
// Throws std::runtime_error with the system's reason when it cannot be read.
std::string host_name();

}  // namespace qmrk::platform
