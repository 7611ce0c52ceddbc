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

// The channel is a named pipe, whose name is not a file in any folder.
std::string private_channel_folder(std::size_t) { return {}; }

}  // namespace qmrk::platform
