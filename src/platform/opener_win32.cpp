#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <stdexcept>
#include <string>

#include "platform/opener.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

namespace {

// ShellExecuteW answers with a small number instead of a handle when it fails; most of them
// are system error codes, a few its own.
std::string shell_execute_error(INT_PTR code) {
  switch (code) {
    case 0:
      return "the system is out of memory or resources";
    case SE_ERR_ACCESSDENIED:
      return windows::error_text(ERROR_ACCESS_DENIED);
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return "no application is associated with it";
    case SE_ERR_DDEBUSY:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDETIMEOUT:
      return "the DDE transaction failed";
    case SE_ERR_DLLNOTFOUND:
      return "a required DLL was not found";
    case SE_ERR_SHARE:
      return "a sharing violation occurred";
    default:
      return windows::error_text(static_cast<DWORD>(code));
  }
}

// The shell's action has ended, done, by the time ShellExecuteW returns.
class ShellActionRun final : public OpenerRun {
 public:
  std::optional<std::string> finished() override { return std::string(); }
};

}  // namespace

std::unique_ptr<OpenerRun> open_folder(const std::string& path) {
  const std::wstring wide_path = windows::to_wide(path);
  // The path is the file argument of the shell's default action: no command line is built.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide_path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const INT_PTR code = reinterpret_cast<INT_PTR>(result);
  if (code <= 32) {
    throw std::runtime_error("cannot open " + path + ": " + shell_execute_error(code));
  }
  return std::make_unique<ShellActionRun>();
}

}  // namespace qmrk::platform
