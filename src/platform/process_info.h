#pragma once

#include <string>

namespace qmrk::platform {

// Full path of the running executable (UTF-8). Throws std::runtime_error if unknown.
std::string executable_path();

// Whether the process runs elevated (IsUserAnAdmin on Windows, effective uid 0 elsewhere).
// Never throws: any failure answers false.
bool is_process_elevated();

// The per-user data directory of the program: %APPDATA%\Brindlewick\QMRK on Windows,
// $HOME/.config/brindlewick/qmrk elsewhere. Not created here. Throws std::runtime_error
// when the environment does not say where that is.
std::string per_user_data_dir();

// Whether app_dir (UTF-8) is where the program's installer put it: on Windows the folder its
// uninstall entry names ("QMRK", per user or for all users). Such a copy keeps its data in the
// per-user directory, so uninstalling leaves it; a portable copy keeps it beside itself.
// Elsewhere false: an installed build knows it from its configuration. Never throws.
bool is_installed_copy(const std::string& app_dir);

}  // namespace qmrk::platform
