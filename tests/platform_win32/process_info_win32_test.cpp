#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <string>

#include "check.h"
#include "platform/host_name.h"
#include "platform/process_info.h"
#include "platform/processors.h"

namespace {

using namespace qmrk::platform;

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // UTF-8 bytes above 0x7F would be as plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool ends_with(const std::string& text, const std::string& end) {
  // The size is tested first: for a shorter text the subtraction would wrap around and compare
  // would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

CHECK_CASE(executable_path_is_the_full_path_of_this_program) {
  const std::string path = executable_path();
  std::cout << "  " << path << std::endl;
  // Compared in lower case, since Windows may report the name in the case it was started with.
  CHECK(ends_with(lower(path), "\\process_info_win32_test.exe"));
  REQUIRE(path.size() > 3);
  CHECK(path[1] == ':' && path[2] == '\\');
}

CHECK_CASE(elevation_is_answered) {
  const bool elevated = is_process_elevated();
  std::cout << "  elevated: " << (elevated ? "yes" : "no") << std::endl;
  // Either answer is right, depending on how the test is started; only a changing answer fails.
  CHECK_EQ(is_process_elevated(), elevated);
}

// The lock of a copy that ended names a process that no longer exists.
CHECK_CASE(a_process_exists_until_it_has_ended) {
  CHECK(process_exists(static_cast<std::int64_t>(GetCurrentProcessId())));
  wchar_t system[MAX_PATH];
  REQUIRE(GetSystemDirectoryW(system, MAX_PATH) > 0);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  std::wstring command_line = L"cmd /c exit 0";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  REQUIRE(CreateProcessW(cmd.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &startup, &child) != 0);
  CloseHandle(child.hThread);
  REQUIRE(WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0);
  // Ended, and its handle still open: the id stays reserved for it.
  CHECK(!process_exists(static_cast<std::int64_t>(child.dwProcessId)));
  CloseHandle(child.hProcess);
  CHECK(!process_exists(0));
}

CHECK_CASE(usable_processors_are_those_of_the_affinity_mask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0);
  unsigned expected = 0;
  for (DWORD_PTR mask = process; mask != 0; mask &= mask - 1) ++expected;
  std::cout << "  usable processors: " << usable_processor_count() << std::endl;
  CHECK_EQ(usable_processor_count(), expected);
  CHECK(usable_processor_count() >= 1);
}

// Restores APPDATA after a case that changes it.
class SavedAppData {
 public:
  SavedAppData() {
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", buffer_, MAX_PATH);
    // 0 means no value was read, and MAX_PATH or more means it did not fit the buffer.
    had_value_ = size > 0 && size < MAX_PATH;
  }
  // Passing nullptr deletes the variable.
  ~SavedAppData() { SetEnvironmentVariableW(L"APPDATA", had_value_ ? buffer_ : nullptr); }
  SavedAppData(const SavedAppData&) = delete;
  SavedAppData& operator=(const SavedAppData&) = delete;

 private:
  wchar_t buffer_[MAX_PATH]{};
  bool had_value_ = false;
};

CHECK_CASE(per_user_data_dir_is_under_appdata) {
  const std::string dir = per_user_data_dir();
  std::cout << "  " << dir << std::endl;
  CHECK(ends_with(dir, "\\Brindlewick\\QMRK"));

  // Created after the check above, which needs the real APPDATA, and before the first change to
  // it.
  const SavedAppData saved;
  struct Case {
    const wchar_t* appdata;
    const char* expected;
  };
  // The second row ends in a backslash, and the expected path still has just one at the join.
  const Case cases[] = {
      {L"C:\\Users\\ann\\AppData\\Roaming", "C:\\Users\\ann\\AppData\\Roaming\\Brindlewick\\QMRK"},
      {L"D:\\profiles\\", "D:\\profiles\\Brindlewick\\QMRK"},
      // Names outside ASCII come back as UTF-8.
      {L"C:\\Users\\Zo\u00eb \u4e2d\\AppData",
       "C:\\Users\\Zo\xc3\xab \xe4\xb8\xad\\AppData\\Brindlewick\\QMRK"},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"APPDATA", c.appdata);
    CHECK_EQ(per_user_data_dir(), std::string(c.expected));
  }
}

CHECK_CASE(per_user_data_dir_fails_without_appdata) {
  const SavedAppData saved;
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  CHECK_EQ(THROWN_MESSAGE(per_user_data_dir()), std::string("APPDATA is not set"));
  SetEnvironmentVariableW(L"APPDATA", L"");
  CHECK_EQ(THROWN_MESSAGE(per_user_data_dir()), std::string("APPDATA is not set"));
}

std::string utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// The installer's uninstall entry of the current user, removed again at the end of a case.
class UninstallEntry {
 public:
  explicit UninstallEntry(const std::wstring& location) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
    RegSetValueExW(key_, L"InstallLocation", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  }
  ~UninstallEntry() {
    RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  UninstallEntry(const UninstallEntry&) = delete;
  UninstallEntry& operator=(const UninstallEntry&) = delete;

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QMRK";
  HKEY key_ = nullptr;
};

CHECK_CASE(installed_copy_is_the_folder_the_uninstall_entry_names) {
  wchar_t temp[MAX_PATH];
  REQUIRE(GetTempPathW(MAX_PATH, temp) > 0);
  const std::wstring installed = std::wstring(temp) + L"qmrk-installed-\u00e9";
  const std::wstring portable = std::wstring(temp) + L"qmrk-portable";
  CreateDirectoryW(installed.c_str(), nullptr);
  CreateDirectoryW(portable.c_str(), nullptr);
  const std::string installed_utf8 = lower(utf8(installed));
  CHECK(!is_installed_copy(installed_utf8));
  {
    // Written as the installer writes it: with a trailing backslash, another letter case.
    const UninstallEntry entry(installed + L"\\");
    CHECK(is_installed_copy(installed_utf8));
    CHECK(!is_installed_copy(utf8(portable)));
    CHECK(!is_installed_copy("C:\\no such folder"));
  }
  CHECK(!is_installed_copy(installed_utf8));
  RemoveDirectoryW(installed.c_str());
  RemoveDirectoryW(portable.c_str());
}

CHECK_CASE(host_name_is_one_line_of_text) {
  const std::string name = host_name();
  std::cout << "  " << name << std::endl;
  CHECK(!name.empty());
  CHECK(name.find_first_of("\r\n") == std::string::npos);
  // A NUL inside the string would show that a terminator was counted into its length.
  CHECK(name.find('\0') == std::string::npos);
}

}  // namespace

int main() { return check::run_all(); }
