// The windows of other programs on Windows: EnumWindows's top-level windows that are visible,
// not minimised and not cloaked (a window of another virtual desktop, a suspended store app),
// named by their text and their class, their frame from GetWindowRect.
#include <dwmapi.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {
namespace {

// Longer titles are cut here: a name to look for is found in their beginning.
constexpr int kLongestText = 1024;

bool meets(const ScreenRect& a, const ScreenRect& b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

struct Listing {
  std::span<const ScreenRect> areas;
  DWORD own_process;
  std::vector<DesktopWindow> windows;
};

BOOL CALLBACK look_at(HWND window, LPARAM data) {
  auto& listing = *reinterpret_cast<Listing*>(data);
  if (!IsWindowVisible(window) || IsIconic(window)) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == listing.own_process) return TRUE;
  DWORD cloaked = 0;
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
      cloaked != 0) {
    return TRUE;
  }
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return TRUE;
  const ScreenRect frame{rect.left, rect.top, rect.right, rect.bottom};
  if (frame.width() <= 0 || frame.height() <= 0 ||
      std::none_of(listing.areas.begin(), listing.areas.end(),
                   [&](const ScreenRect& area) { return meets(frame, area); })) {
    return TRUE;
  }
  DesktopWindow found;
  found.frame = frame;
  wchar_t text[kLongestText];
  const int title_length = GetWindowTextW(window, text, kLongestText);
  found.title = windows::to_utf8(std::wstring_view(text, static_cast<std::size_t>(title_length)));
  const int class_length = GetClassNameW(window, text, kLongestText);
  found.class_name =
      windows::to_utf8(std::wstring_view(text, static_cast<std::size_t>(class_length)));
  listing.windows.push_back(std::move(found));
  return TRUE;
}

class Win32DesktopWindows final : public DesktopWindows {
 public:
  std::vector<DesktopWindow> windows_over(std::span<const ScreenRect> areas) override {
    Listing listing{areas, GetCurrentProcessId(), {}};
    if (!EnumWindows(&look_at, reinterpret_cast<LPARAM>(&listing))) {
      throw std::runtime_error(windows::last_error_text("EnumWindows"));
    }
    return std::move(listing.windows);
  }
};

}  // namespace

std::string desktop_windows_unavailable_reason() { return {}; }

std::unique_ptr<DesktopWindows> make_desktop_windows() {
  return std::make_unique<Win32DesktopWindows>();
}

}  // namespace qmrk::platform
