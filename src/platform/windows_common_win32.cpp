/*
 * Converts text between UTF-16 and UTF-8 and turns Windows error codes into exceptions or readable
 * messages. error_text and hresult_text meet in with_message, which puts the system's sentence
 * before the code or falls back to the code alone. Building a message itself needs to_utf8, which
 * can throw, so system_message catches that failure and reports no sentence.
 */
#include "platform/windows_common_win32.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace qmrk::platform::windows {

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // u8string holds char8_t, a type distinct from char, so the units are copied across one by one.
  return std::string(text.begin(), text.end());
}

void fail(DWORD error, const std::string& what) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

std::string to_utf8(std::wstring_view wide) {
  // The API treats a length of zero as an error, so without this an empty text would throw.
  if (wide.empty()) return {};
  const int wide_length = static_cast<int>(wide.size());
  // The first call only measures; the second fills a string of that size. With the length passed
  // explicitly, no terminator is counted.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) throw std::runtime_error(last_error_text("WideCharToMultiByte"));
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int utf8_length = static_cast<int>(utf8.size());
  // Refuse malformed UTF-8 rather than hand a path with replacement characters to the system.
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8_length, nullptr, 0);
  if (length <= 0) throw std::runtime_error(last_error_text("MultiByteToWideChar"));
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8_length, wide.data(), length);
  return wide;
}

namespace {

// The system's message for a code, without the line break it ends with; empty if none.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system writes the address of its own buffer through this argument,
  // hence the cast and the LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring message(buffer, length);
  LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  try {
    return to_utf8(message);
  } catch (const std::runtime_error&) {
    return {};
  }
}

std::string with_message(DWORD code, const std::string& code_text) {
  const std::string message = system_message(code);
  return message.empty() ? code_text : message + " (" + code_text + ")";
}

}  // namespace

std::string error_text(DWORD code) { return with_message(code, "error " + std::to_string(code)); }

std::string hresult_text(HRESULT result) {
  char code[16];
  // Ten characters and the terminator fit in the 16.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return with_message(static_cast<DWORD>(result), std::string("HRESULT ") + code);
}

std::string last_error_text(std::string_view what) {
  // Read first, before building the text can change it.
  const DWORD code = GetLastError();
  // Some calls (GDI's among them) fail without saying why.
  if (code == ERROR_SUCCESS) return std::string(what) + " failed";
  return std::string(what) + " failed: " + error_text(code);
}

}  // namespace qmrk::platform::windows
