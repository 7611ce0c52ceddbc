#include <windows.h>
// windows.h first: shlobj.h relies on its types.
#include <shlobj.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process_info.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

std::string executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) throw std::runtime_error(windows::last_error_text("GetModuleFileNameW"));
    // A full buffer means the path was cut short: try again with more room.
    if (length < size) return windows::to_utf8(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= 32768) throw std::runtime_error("executable path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

// IsUserAnAdmin has no failure of its own to report: whatever keeps it from telling answers
// FALSE, which is the answer wanted then.
bool is_process_elevated() { return IsUserAnAdmin() != FALSE; }

bool process_exists(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) return false;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Only an id that names no process is refused as a wrong parameter; another user's process
  // may refuse the access and exists.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

std::string per_user_data_dir() {
  const wchar_t* name = L"APPDATA";
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size <= 1) throw std::runtime_error("APPDATA is not set");
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) throw std::runtime_error("APPDATA could not be read");
  value.resize(length);
  if (value.back() != L'\\' && value.back() != L'/') value += L'\\';
  return windows::to_utf8(value + L"Brindlewick\\QMRK");
}

namespace {

// The folder the installer's uninstall entry names, or empty when there is no entry.
std::wstring registered_install_location(HKEY root) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QMRK";
  DWORD size = 0;
  if (RegGetValueW(root, key, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, L"InstallLocation", RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// A folder's full path without a closing backslash, for comparing two spellings of it (the
// letter case is left to the comparison); empty when there is none.
std::wstring comparable_folder(const std::wstring& folder) {
  if (folder.empty()) return {};
  const DWORD size = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(folder.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

}  // namespace

bool is_installed_copy(const std::string& app_dir) {
  const std::wstring here = comparable_folder(windows::to_wide(app_dir));
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring location = comparable_folder(registered_install_location(root));
    if (!location.empty() && !here.empty() &&
        CompareStringOrdinal(location.c_str(), static_cast<int>(location.size()), here.c_str(),
                             static_cast<int>(here.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

// The channel is a named pipe, whose name is not a file in any folder.
std::string private_channel_folder(std::size_t) { return {}; }

}  // namespace qmrk::platform
