// The XDG autostart entry, shared by X11 and Wayland desktops: a desktop file in
// $XDG_CONFIG_HOME/autostart, whose Exec line the desktop's launcher unquotes by the
// freedesktop.org desktop entry rules.
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/file_publish.h"
#include "platform/regular_file.h"
#include "platform/session_start.h"

namespace qmrk::platform {
namespace {

namespace fs = std::filesystem;

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr std::size_t kLargestEntry = 64 * 1024;

fs::path config_home() {
  // XDG base directories: a relative path in the variable is invalid and ignored.
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured != nullptr && fs::path(configured).is_absolute()) return configured;
  const char* home = std::getenv("HOME");
  if (home == nullptr || !fs::path(home).is_absolute()) {
    throw std::runtime_error(
        "neither XDG_CONFIG_HOME nor HOME names a folder for the autostart entry");
  }
  return fs::path(home) / ".config";
}

fs::path entry_path(const SessionStartEntry& entry) {
  return config_home() / "autostart" / (entry.id + ".desktop");
}

// What stands at the entry's place may be replaced or removed only when it is a regular file
// (or nothing): a link is followed by nobody here, since what it points to is someone else's.
bool check_entry_place(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return false;
  if (error) throw std::system_error(error, "cannot look at " + path.string());
  if (fs::is_symlink(status)) {
    throw std::runtime_error(path.string() + " is a link: QMRK leaves it alone");
  }
  if (!fs::is_regular_file(status)) {
    throw std::runtime_error(path.string() + " is not a regular file: QMRK leaves it alone");
  }
  return true;
}

// The characters that a desktop file's Exec argument may hold only in quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

bool reserved_in_exec(char c) { return kReservedInExec.find(c) != std::string_view::npos; }

// One argument of Exec before the string escapes: quoted when it holds a reserved character,
// with `"`, `` ` ``, `$` and `\` escaped inside the quotes; a percent sign doubled, since a
// single one begins a field code, inside quotes too.
std::string exec_argument(const std::string& argument) {
  const bool quoted =
      argument.empty() || argument.find_first_of(kReservedInExec) != std::string::npos;
  std::string out = quoted ? "\"" : "";
  for (const char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quoted) out += '"';
  return out;
}

// A value of the type string: a backslash is written as two (and no other character that
// needs an escape is let through by check_session_start_command).
std::string desktop_string(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string undo_string_escapes(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case ';':
        out += ';';
        break;
      default:
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

// A field code standing alone as an argument stands for files or URLs, of which a login
// start has none, or for what the launcher knows of the entry: it is left out.
bool is_field_code_argument(const std::string& argument) {
  return argument.size() == 2 && argument[0] == '%' &&
         std::string_view("fFuUdDnNickvm").find(argument[1]) != std::string_view::npos;
}

std::string undo_percent_escapes(const std::string& argument) {
  std::string out;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '%') {
      out += argument[i];
    } else if (i + 1 < argument.size() && argument[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      throw SessionStartRefused("Exec has a field code inside the argument \"" + argument + "\"");
    }
  }
  return out;
}

struct DesktopEntryKeys {
  bool in_group = false;
  std::optional<std::string> exec;
  bool switched_off = false;
};

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

DesktopEntryKeys read_desktop_entry(std::string_view text) {
  DesktopEntryKeys keys;
  bool seen_group = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      keys.in_group = line == "[Desktop Entry]";
      seen_group = seen_group || keys.in_group;
      continue;
    }
    if (!keys.in_group) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    // As the file holds it: the string escapes are undone with the quoting.
    const std::string value(trimmed(line.substr(equals + 1)));
    if (key == "Exec") keys.exec = value;
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      keys.switched_off = true;
    }
  }
  if (!seen_group) throw std::runtime_error("it is not a desktop entry (no [Desktop Entry] group)");
  return keys;
}

}  // namespace

std::string session_start_place(const SessionStartEntry& entry) {
  return entry_path(entry).string();
}

std::string session_start_command_text(const std::vector<std::string>& command) {
  check_session_start_command(command);
  // GLib (GNOME, Xfce, Cinnamon, ...) looks for the program before it undoes the "%%" of the
  // path, does not find it and starts nothing: an entry that would not work is not written.
  if (command.front().find('%') != std::string::npos) {
    throw SessionStartRefused("the program's path \"" + command.front() +
                              "\" holds a percent sign, which desktops cannot start it from");
  }
  std::string exec;
  for (const std::string& argument : command) {
    if (!exec.empty()) exec += ' ';
    exec += exec_argument(argument);
  }
  return desktop_string(exec);
}

std::vector<std::string> parse_session_start_command_text(const std::string& text) {
  const std::string exec = undo_string_escapes(text);
  std::vector<std::string> command;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ' || exec[i] == '\t') {
      ++i;
      continue;
    }
    std::string argument;
    if (exec[i] == '"') {
      for (++i;; ++i) {
        if (i == exec.size()) throw SessionStartRefused("Exec has a quote that is not closed");
        if (exec[i] == '"') break;
        if (exec[i] == '\\' && i + 1 < exec.size() &&
            std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
          ++i;
        }
        argument += exec[i];
      }
      ++i;
      if (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
        throw SessionStartRefused("Exec has text right after a closing quote");
      }
    } else {
      for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
        if (reserved_in_exec(exec[i])) {
          throw SessionStartRefused(std::string("Exec has the character ") + exec[i] +
                                    " outside quotes");
        }
        argument += exec[i];
      }
      if (is_field_code_argument(argument)) continue;
    }
    command.push_back(undo_percent_escapes(argument));
  }
  if (command.empty()) throw SessionStartRefused("Exec is empty");
  return command;
}

std::optional<std::vector<std::string>> read_session_start(const SessionStartEntry& entry) {
  const fs::path path = entry_path(entry);
  try {
    if (!check_entry_place(path)) return std::nullopt;
    const DesktopEntryKeys keys = read_desktop_entry(read_regular_file(path, kLargestEntry));
    if (keys.switched_off) return std::nullopt;
    if (!keys.exec) throw std::runtime_error("it has no Exec");
    return parse_session_start_command_text(*keys.exec);
  } catch (const std::exception& error) {
    const std::string reason = error.what();
    // The reasons from the file's checks name the path already.
    if (reason.find(path.string()) != std::string::npos) throw;
    throw std::runtime_error(path.string() + ": " + reason);
  }
}

void write_session_start(const SessionStartEntry& entry, const std::vector<std::string>& command) {
  const std::string exec = session_start_command_text(command);
  const fs::path path = entry_path(entry);
  fs::create_directories(path.parent_path());
  check_entry_place(path);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      desktop_string(entry.name) +
      "\n"
      "Comment=Starts " +
      desktop_string(entry.name) +
      " with the desktop session\n"
      "Exec=" +
      exec +
      "\n"
      "Icon=" +
      desktop_string(entry.id) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool remove_session_start(const SessionStartEntry& entry) {
  const fs::path path = entry_path(entry);
  if (!check_entry_place(path)) return false;
  std::error_code error;
  if (!fs::remove(path, error) && error)
    throw std::system_error(error, "cannot remove " + path.string());
  return true;
}

}  // namespace qmrk::platform
