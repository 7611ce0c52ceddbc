// The user's Run key: every value of it is a command line that Windows runs at login.
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include "platform/session_start.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where the Task Manager's startup list keeps what the user switched off there.
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::string run_failure(LSTATUS status, const std::string& what) {
  return what + ": " + windows::error_text(static_cast<DWORD>(status));
}

// One argument as the C runtime and CommandLineToArgvW read it back: quoted when it is empty
// or holds a blank or a quote; inside the quotes, a quote is preceded by a backslash, and the
// backslashes right before a quote (or before the closing one) are doubled.
std::string command_line_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// The value, expanded when it is of the expanding kind as Windows expands it at login; none
// when the key or the value does not exist.
std::optional<std::wstring> run_value(const std::wstring& name) {
  for (;;) {
    DWORD type = 0;
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), flags, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS)
      throw std::runtime_error(run_failure(status, "cannot read the Run key"));
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), flags, &type, value.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS)
      throw std::runtime_error(run_failure(status, "cannot read the Run key"));
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (type != REG_EXPAND_SZ) return value;
    const DWORD length = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    if (length == 0) throw std::runtime_error(windows::last_error_text("ExpandEnvironmentStrings"));
    std::wstring expanded(length, L'\0');
    ExpandEnvironmentStringsW(value.c_str(), expanded.data(), length);
    expanded.resize(wcsnlen(expanded.c_str(), expanded.size()));
    return expanded;
  }
}

// Whether the user switched the value off in the Task Manager: the first byte of its entry
// there is odd then.
bool switched_off(const std::wstring& name) {
  BYTE state[16] = {};
  DWORD size = sizeof state;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(),
                                      RRF_RT_REG_BINARY, nullptr, state, &size);
  return status == ERROR_SUCCESS && size > 0 && (state[0] & 1) != 0;
}

// What the Task Manager kept of an earlier value goes with a new one or its removal: the
// user's choice here is the newer one.
void forget_switched_off(const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

class RunKey {
 public:
  RunKey() {
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                        nullptr, &key_, nullptr);
    if (status != ERROR_SUCCESS)
      throw std::runtime_error(run_failure(status, "cannot open the Run key"));
  }
  ~RunKey() { RegCloseKey(key_); }
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string session_start_place(const SessionStartEntry& entry) {
  return "HKEY_CURRENT_USER\\" + windows::to_utf8(kRunKey) + ", value " + entry.name;
}

std::string session_start_command_text(const std::vector<std::string>& command) {
  check_session_start_command(command);
  // The program is read by the system's rules, not the runtime's: up to the next quote, with
  // no escape.
  if (command.front().find('"') != std::string::npos) {
    throw SessionStartRefused("the program's path \"" + command.front() + "\" holds a quote");
  }
  std::string line = "\"" + command.front() + "\"";
  for (std::size_t i = 1; i < command.size(); ++i) line += " " + command_line_argument(command[i]);
  return line;
}

std::vector<std::string> parse_session_start_command_text(const std::string& text) {
  // An empty line would stand for this program itself.
  if (text.find_first_not_of(" \t") == std::string::npos) {
    throw SessionStartRefused("the command line is empty");
  }
  int count = 0;
  const std::wstring wide = windows::to_wide(text);
  LPWSTR* arguments = CommandLineToArgvW(wide.c_str(), &count);
  if (arguments == nullptr)
    throw std::runtime_error(windows::last_error_text("CommandLineToArgvW"));
  std::vector<std::string> command;
  try {
    for (int i = 0; i < count; ++i) command.push_back(windows::to_utf8(arguments[i]));
  } catch (...) {
    LocalFree(arguments);
    throw;
  }
  LocalFree(arguments);
  return command;
}

std::optional<std::vector<std::string>> read_session_start(const SessionStartEntry& entry) {
  const std::wstring name = windows::to_wide(entry.name);
  const std::optional<std::wstring> value = run_value(name);
  if (!value || switched_off(name)) return std::nullopt;
  try {
    return parse_session_start_command_text(windows::to_utf8(*value));
  } catch (const std::exception& error) {
    throw std::runtime_error(session_start_place(entry) + ": " + error.what());
  }
}

void write_session_start(const SessionStartEntry& entry, const std::vector<std::string>& command) {
  // REG_SZ, never REG_EXPAND_SZ: a percent sign in a name stays a percent sign.
  const std::wstring line = windows::to_wide(session_start_command_text(command));
  const std::wstring name = windows::to_wide(entry.name);
  RunKey key;
  // One call sets the whole value: the old one stays as it was when it fails.
  const LSTATUS status = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(line.c_str()),
                                        static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error(run_failure(status, "cannot write " + session_start_place(entry)));
  }
  forget_switched_off(name);
}

bool remove_session_start(const SessionStartEntry& entry) {
  const std::wstring name = windows::to_wide(entry.name);
  RunKey key;
  const LSTATUS status = RegDeleteValueW(key.get(), name.c_str());
  forget_switched_off(name);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error(run_failure(status, "cannot remove " + session_start_place(entry)));
  }
  return true;
}

}  // namespace qmrk::platform
