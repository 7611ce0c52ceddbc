#pragma once

#include <string>

namespace qmrk::platform {

// Opens a folder in the system's file manager. The path is handed over as one argument,
// never through a shell: the shell's default action on Windows (returns at once), "xdg-open"
// elsewhere (waited for; its exit status is not looked at). Throws std::runtime_error when
// the action or the command cannot be started.
void open_folder(const std::string& path);

}  // namespace qmrk::platform
