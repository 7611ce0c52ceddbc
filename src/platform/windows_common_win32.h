#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

// Helpers shared by the Windows files of this layer.
namespace qmrk::platform::windows {

// The Win32 API speaks UTF-16, the rest of the program UTF-8.

std::string to_utf8(std::wstring_view wide);
std::wstring to_wide(std::string_view utf8);

// A path as UTF-8, for messages.
std::string utf8(const std::filesystem::path& path);

// Throws std::system_error with a code of GetLastError and what was being done.
[[noreturn]] void fail(DWORD error, const std::string& what);

// The system's own sentence for an error code of GetLastError, followed by the code:
// "Hot key is already registered. (error 1409)".
std::string error_text(DWORD code);

// The same for a COM result: "Access is denied. (HRESULT 0x80070005)".
std::string hresult_text(HRESULT result);

// "<what> failed: " followed by error_text(GetLastError()), or only "<what> failed" when the
// system left no code. Call it right after the failing call, before anything else can
// overwrite the code.
std::string last_error_text(std::string_view what);

// The device context of the whole screen, given back when it goes out of scope. Empty (false)
// when the system handed out none.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  explicit operator bool() const { return dc_ != nullptr; }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace qmrk::platform::windows
