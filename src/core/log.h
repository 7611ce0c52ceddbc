#pragma once

#include <string_view>

namespace qmrk {

// Writes one diagnostic line to standard output and flushes it, so that a watching
// terminal or test sees each line as it happens.
void print_line(std::string_view line);

}  // namespace qmrk
