#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check.h"
#include "message_pump.h"
#include "platform/desktop_windows.h"

namespace {

using qmrk::platform::DesktopWindow;
using qmrk::platform::ScreenRect;
using qmrk::testing::pump_messages_until;

constexpr const wchar_t* kClass = L"QmrkPrivacyTestWindow";
constexpr const wchar_t* kTitle = L"Passw\u00f6rter \u2014 test";

void register_class() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClass;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  RegisterClassW(&window_class);
}

HWND show_window(int x, int y) {
  register_class();
  const HWND window =
      CreateWindowExW(0, kClass, kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 200, 150, nullptr,
                      nullptr, GetModuleHandleW(nullptr), nullptr);
  UpdateWindow(window);
  return window;
}

// The window of another program: this one, started again with "--window", until it is ended.
class OtherProgram {
 public:
  OtherProgram() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command_line = L"\"" + std::wstring(path) + L"\" --window";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(path, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      process_ = {};
    }
  }
  ~OtherProgram() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool started() const { return process_.hProcess != nullptr; }

 private:
  PROCESS_INFORMATION process_{};
};

std::vector<DesktopWindow> ours_over(qmrk::platform::DesktopWindows& windows,
                                     const ScreenRect& area) {
  std::vector<DesktopWindow> found;
  const ScreenRect areas[] = {area};
  for (const DesktopWindow& window : windows.windows_over(areas)) {
    if (window.class_name == "QmrkPrivacyTestWindow") found.push_back(window);
  }
  return found;
}

CHECK_CASE(another_programs_window_is_listed_over_the_areas_it_meets) {
  const auto windows = qmrk::platform::make_desktop_windows();
  // This program's own window at the same place is never listed.
  const HWND own = show_window(100, 100);
  CHECK(ours_over(*windows, {150, 150, 160, 160}).empty());
  DestroyWindow(own);

  const OtherProgram other;
  REQUIRE(other.started());
  REQUIRE(pump_messages_until([&] { return !ours_over(*windows, {150, 150, 160, 160}).empty(); }));
  const std::vector<DesktopWindow> found = ours_over(*windows, {150, 150, 160, 160});
  REQUIRE(found.size() == 1);
  CHECK_EQ(found[0].title, std::string("Passw\u00f6rter \u2014 test"));
  CHECK(found[0].frame.x1 <= 100 && found[0].frame.y1 <= 100);
  CHECK(found[0].frame.x2 >= 300 && found[0].frame.y2 >= 250);
  // Beside it: not listed.
  CHECK(ours_over(*windows, {400, 400, 500, 500}).empty());

  // Minimised: not shown, not listed.
  const HWND window = FindWindowW(kClass, nullptr);
  REQUIRE(window != nullptr);
  ShowWindow(window, SW_MINIMIZE);
  REQUIRE(pump_messages_until([&] { return ours_over(*windows, {150, 150, 160, 160}).empty(); }));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--window") {
    show_window(100, 100);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
  }
  return check::run_all();
}
