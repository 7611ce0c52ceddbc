#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmrk::platform {

// Starting the program with the user's desktop session: one entry of the program's own that
// the desktop runs at login as a command, a program and its arguments handed over as they are
// (no shell reads them).
//   XDG desktops (X11 and Wayland alike): the autostart file `<id>.desktop` in
//     $XDG_CONFIG_HOME/autostart (~/.config/autostart when that is unset, empty or relative),
//     its Exec quoted by the freedesktop.org desktop entry rules.
//   Windows: the value `<name>` of HKCU\Software\Microsoft\Windows\CurrentVersion\Run, a
//     command line quoted as CommandLineToArgvW reads it.

struct SessionStartEntry {
  std::string id;    // the program's id: the autostart file's name
  std::string name;  // the program's name: the entry's Name, the Run key's value name
};

// A command the entry cannot hold, or an entry's text that is not one.
class SessionStartRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the entry is kept, for messages: the file's path, or the key and the value's name.
std::string session_start_place(const SessionStartEntry& entry);

// The command the desktop runs at login, as the desktop reads it: none when there is no entry,
// or when the user switched it off on the desktop's side (an autostart file with Hidden=true
// or X-GNOME-Autostart-enabled=false; on Windows the startup list of the Task Manager).
// Throws std::runtime_error saying why the entry cannot be read (a link, not a desktop entry,
// no Exec, a command that does not parse).
std::optional<std::vector<std::string>> read_session_start(const SessionStartEntry& entry);

// Makes the desktop run `command` (the program's full path, then its arguments) at login. The
// entry is written whole: the old one stays as it was when anything fails. Throws
// SessionStartRefused for a command the entry cannot hold (not UTF-8, a control character, a
// quote in the program's path on Windows) and std::runtime_error when the entry cannot be
// written (an autostart file that is a link or not a regular file is left alone).
void write_session_start(const SessionStartEntry& entry, const std::vector<std::string>& command);

// Removes the entry; false when there was none. A link at the autostart file's place is left
// alone (std::runtime_error), as is anything that is not a regular file.
bool remove_session_start(const SessionStartEntry& entry);

// The command as the entry holds it, and back: on XDG desktops the value of the Exec key (its
// quoting, "%%" for a percent sign, then the escapes of a desktop entry's string), on Windows
// the command line. Throw SessionStartRefused for a command the entry cannot hold and for a
// text that is not a command.
std::string session_start_command_text(const std::vector<std::string>& command);
std::vector<std::string> parse_session_start_command_text(const std::string& text);

// Refuses (SessionStartRefused) a command no entry can hold on any system: an empty one, an
// empty program, a text that is not UTF-8 or holds a control character. For the files of
// each system.
void check_session_start_command(const std::vector<std::string>& command);

}  // namespace qmrk::platform
