#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Text helpers shared by the Windows files of this layer: the Win32 API speaks UTF-16, the
// rest of the program UTF-8.
namespace qmrk::platform::windows {

std::string to_utf8(std::wstring_view wide);
std::wstring to_wide(std::string_view utf8);

// The system's own sentence for an error code of GetLastError, followed by the code:
// "Hot key is already registered. (error 1409)".
std::string error_text(DWORD code);

// The same for a COM result: "Access is denied. (HRESULT 0x80070005)".
std::string hresult_text(HRESULT result);

// "<what> failed: " followed by error_text(GetLastError()), or only "<what> failed" when the
// system left no code. Call it right after the failing call, before anything else can
// overwrite the code.
std::string last_error_text(std::string_view what);

}  // namespace qmrk::platform::windows
