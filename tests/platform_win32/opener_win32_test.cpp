#include <string>

#include "check.h"
#include "platform/opener.h"

namespace {

using qmrk::platform::open_folder;

CHECK_CASE(a_missing_folder_is_reported_with_the_reason) {
  // Blanks, an ampersand and quotes stay part of the one path: nothing is run as a command.
  const std::string paths[] = {
      "C:\\no such folder\\qmrk",
      "C:\\no such folder\\a & calc.exe",
      "C:\\no such folder\\\"quoted\" name",
  };
  for (const std::string& path : paths) {
    const std::string message = THROWN_MESSAGE(open_folder(path));
    CHECK_CONTAINS(message, "cannot open " + path + ": ");
    CHECK_CONTAINS(message, "(error ");
  }
}

CHECK_CASE(a_path_that_is_not_utf8_is_refused) {
  CHECK_CONTAINS(THROWN_MESSAGE(open_folder("C:\\bad\xff name")), "MultiByteToWideChar failed");
}

}  // namespace

int main() { return check::run_all(); }
