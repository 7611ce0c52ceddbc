#include "platform/session_start.h"

#include "platform/utf8_text.h"

namespace qmrk::platform {

void check_session_start_command(const std::vector<std::string>& command) {
  if (command.empty() || command.front().empty()) {
    throw SessionStartRefused("the command has no program");
  }
  for (const std::string& part : command) {
    if (find_invalid_utf8(part)) {
      throw SessionStartRefused("\"" + part + "\" is not UTF-8 text");
    }
    for (const char byte : part) {
      const auto code = static_cast<unsigned char>(byte);
      // A line break or a tab in a name would be a different name once the desktop has read
      // the entry's line, if it reads it at all.
      if (code < 0x20 || code == 0x7F) {
        throw SessionStartRefused("\"" + part + "\" holds a control character");
      }
    }
  }
}

}  // namespace qmrk::platform
