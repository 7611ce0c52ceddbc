#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmrk::platform {

// Full path of the running executable (UTF-8). Throws std::runtime_error if unknown.
std::string executable_path();

// Whether the process runs elevated (IsUserAnAdmin on Windows, effective uid 0 elsewhere).
// Never throws: any failure answers false.
bool is_process_elevated();

// Whether a process with this id runs on this machine, whoever's it is. Never throws: when the
// system will not tell, true.
bool process_exists(std::int64_t pid);

// The per-user data directory of the program: %APPDATA%\Brindlewick\QMRK on Windows,
// $HOME/.config/brindlewick/qmrk elsewhere. Not created here. Throws std::runtime_error
// when the environment does not say where that is.
std::string per_user_data_dir();

// Whether app_dir (UTF-8) is where the program's installer put it: on Windows the folder its
// uninstall entry names ("QMRK", per user or for all users). Such a copy keeps its data in the
// per-user directory, so uninstalling leaves it; a portable copy keeps it beside itself.
// Elsewhere false: an installed build knows it from its configuration. Never throws.
bool is_installed_copy(const std::string& app_dir);

// The folder for the program's local channel (the request channel of later starts), one in
// which only this user can create anything: $XDG_RUNTIME_DIR when it is this user's own folder
// with no access for others; else the folder "qmrk-<uid>" in the temporary folder ($TMPDIR or
// /tmp), made with mode 0700 and checked to be a real folder of this user's with no access for
// others; /tmp's when the temporary folder's path leaves no room in a socket's address for a
// name of name_length. Empty on Windows, where the channel is a named pipe, not a file.
// Throws std::runtime_error saying why no folder can be trusted.
std::string private_channel_folder(std::size_t name_length);

}  // namespace qmrk::platform
