/*
 * Reads the DNS host name in two calls, one for the length and one for the text, and returns it as
 * UTF-8.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/host_name.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

std::string host_name() {
  DWORD size = 0;
  // The first call only tells the length, terminator included.
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (GetLastError() != ERROR_MORE_DATA || size == 0) {
    throw std::runtime_error(windows::last_error_text("GetComputerNameExW"));
  }
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
    throw std::runtime_error(windows::last_error_text("GetComputerNameExW"));
  }
  // After success size leaves out the terminator, so this drops the trailing null.
  name.resize(size);
  return windows::to_utf8(name);
}

}  // namespace qmrk::platform
