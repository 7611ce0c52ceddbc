/*
 * Follows a real window through hidden, shown, hidden again and destroyed, checking at each stage
 * whether it is reported as on the screen, and checks that handle 0 is not.
 */
#include <windows.h>

#include <cstdint>

#include "check.h"
#include "platform/window_presence.h"

namespace {

using qmrk::platform::window_on_screen;

std::uintptr_t handle_of(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

CHECK_CASE(a_window_is_on_the_screen_while_it_is_shown) {
  const HWND window =
      CreateWindowExW(0, L"STATIC", L"QMRK presence", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  CHECK(window != nullptr);
  CHECK(!window_on_screen(handle_of(window)));  // created hidden
  ShowWindow(window, SW_SHOWNOACTIVATE);
  CHECK(window_on_screen(handle_of(window)));
  ShowWindow(window, SW_HIDE);
  CHECK(!window_on_screen(handle_of(window)));
  // The handle is stale from here on; the query has to answer false for it.
  DestroyWindow(window);
  CHECK(!window_on_screen(handle_of(window)));
}

CHECK_CASE(no_window_is_not_on_the_screen) { CHECK(!window_on_screen(0)); }

}  // namespace

int main() { return check::run_all(); }
