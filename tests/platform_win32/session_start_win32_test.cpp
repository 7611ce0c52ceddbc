// The Run key entry, in the registry of the test's own Wine prefix, read back by the system's
// own command-line parser (CommandLineToArgvW), as Windows reads it at login.
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <string>
#include <vector>

#include "check.h"
#include "platform/session_start.h"

namespace {

using namespace qmrk::platform;

const SessionStartEntry kEntry{"com.example.qmrk-test", "QMRK test"};
const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring wide(const std::string& utf8) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string narrow(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

// The value as the registry holds it, with its type; empty when there is none.
std::wstring stored_value(DWORD* type) {
  wchar_t value[4096] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, wide(kEntry.name).c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                   type, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// What the system's parser makes of a command line.
std::vector<std::string> system_arguments(const std::wstring& line) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(arguments[i]));
  LocalFree(arguments);
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "[" + part + "]";
  return out;
}

CHECK_CASE(names_of_every_kind_come_back_as_the_same_arguments) {
  const std::string programs[] = {"C:\\Program Files\\QMRK\\QMRK.exe",
                                  "C:\\Users\\a b\\100% $x\\QMRK.exe", "C:\\QMRK.exe"};
  const std::string profiles[] = {
      "Work",
      "two words",
      "a \"quoted\" name",
      "100% %PATH% %%",
      "$HOME $(id) `id`",
      "back\\slash",
      "ends in \\",
      "ends in \\\\",
      "\\\"",
      "tab-free 'single'",
      "",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
      "a & calc.exe | more > out < in ^",
  };
  for (const std::string& program : programs) {
    for (const std::string& profile : profiles) {
      const std::vector<std::string> command{program, "--start", profile, "--minimized"};
      write_session_start(kEntry, command);
      DWORD type = 0;
      const std::wstring line = stored_value(&type);
      CHECK_EQ(type, static_cast<DWORD>(REG_SZ));  // never expanded at login
      CHECK_EQ(joined(system_arguments(line)), joined(command));
      const auto read = read_session_start(kEntry);
      REQUIRE(read.has_value());
      CHECK_EQ(joined(*read), joined(command));
    }
  }
  CHECK(remove_session_start(kEntry));
  DWORD type = 0;
  CHECK(stored_value(&type).empty());
  CHECK(!read_session_start(kEntry).has_value());
  CHECK(!remove_session_start(kEntry));
}

CHECK_CASE(a_command_the_entry_cannot_hold_is_refused_and_the_old_one_stays) {
  const std::vector<std::string> kept{"C:\\QMRK.exe", "--start", "Work", "--minimized"};
  write_session_start(kEntry, kept);
  const std::vector<std::vector<std::string>> refused{
      {"C:\\a\"b\\QMRK.exe", "--start", "Work"},
      {"C:\\QMRK.exe", "--start", "line\nbreak"},
      {"C:\\QMRK.exe", "--start", "bad \xff"},
      {""},
      {},
  };
  for (const auto& command : refused) {
    bool refused_it = false;
    try {
      write_session_start(kEntry, command);
    } catch (const SessionStartRefused&) {
      refused_it = true;
    }
    CHECK(refused_it);
    CHECK_EQ(joined(read_session_start(kEntry).value_or(std::vector<std::string>{})), joined(kept));
  }
  remove_session_start(kEntry);
}

CHECK_CASE(an_entry_the_task_manager_switched_off_starts_nothing_until_written_again) {
  const std::vector<std::string> command{"C:\\QMRK.exe", "--start", "Work", "--minimized"};
  write_session_start(kEntry, command);
  HKEY approved = nullptr;
  REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                          L"StartupApproved\\Run",
                          0, nullptr, 0, KEY_SET_VALUE, nullptr, &approved,
                          nullptr) == ERROR_SUCCESS);
  const BYTE off[12] = {3};
  RegSetValueExW(approved, wide(kEntry.name).c_str(), 0, REG_BINARY, off, sizeof off);
  RegCloseKey(approved);
  CHECK(!read_session_start(kEntry).has_value());
  write_session_start(kEntry, command);
  CHECK(read_session_start(kEntry).has_value());
  remove_session_start(kEntry);
}

CHECK_CASE(a_value_written_by_hand_is_read_as_the_system_reads_it) {
  HKEY key = nullptr;
  REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) == ERROR_SUCCESS);
  const std::wstring line = L"%SystemRoot%\\QMRK.exe --start \"Home office\"";
  RegSetValueExW(key, wide(kEntry.name).c_str(), 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(line.c_str()),
                 static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  const auto read = read_session_start(kEntry);
  REQUIRE(read.has_value());
  REQUIRE(read->size() == 3u);
  CHECK(read->front().find('%') == std::string::npos);  // expanded, as at login
  CHECK_CONTAINS(read->front(), "\\QMRK.exe");
  CHECK_EQ((*read)[2], std::string("Home office"));
  remove_session_start(kEntry);
}

}  // namespace

int main() { return check::run_all(); }
