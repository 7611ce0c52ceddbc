#include <windows.h>
// windows.h first: the scaling header relies on its types.
#include <shellscalingapi.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "check.h"
#include "child_process.h"
#include "platform/display_scale.h"

namespace {

using qmrk::platform::declare_dpi_awareness;
using qmrk::platform::monitor_display_scale;
using qmrk::platform::ScreenRect;

// The primary monitor, where the virtual screen's 0,0 lies.
const ScreenRect kPrimary{0, 0, 1, 1};

// Each scenario runs in a fresh process of its own, because DPI awareness is set once per
// process and cannot be undone. Exit code 0: the scenario behaved.
int run_scenario(const std::string& name, const std::string& argument) {
  try {
    if (name == "scale") {
      declare_dpi_awareness();
      const double expected = std::stod(argument) / 96.0;
      const double scale = monitor_display_scale(kPrimary);
      std::cout << "  scale " << scale << ", expected " << expected << std::endl;
      // Asked again, the same answer: the first call leaves nothing that changes the second.
      return scale == expected && monitor_display_scale(kPrimary) == scale ? 0 : 2;
    }
    if (name == "every-monitor") {
      // Each monitor has a scale of its own; a rectangle on none goes to the primary one.
      declare_dpi_awareness();
      int failures = 0;
      EnumDisplayMonitors(
          nullptr, nullptr,
          [](HMONITOR, HDC, LPRECT rect, LPARAM data) -> BOOL {
            const double scale =
                monitor_display_scale({rect->left, rect->top, rect->right, rect->bottom});
            std::cout << "  monitor " << rect->left << "," << rect->top << ": scale " << scale
                      << std::endl;
            if (!(scale >= 1.0)) ++*reinterpret_cast<int*>(data);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&failures));
      const bool off_screen_is_primary =
          monitor_display_scale({-100000, -100000, -99990, -99990}) ==
          monitor_display_scale(kPrimary);
      return failures == 0 && off_screen_is_primary ? 0 : 2;
    }
    if (name == "declare") {
      declare_dpi_awareness();
      return 0;
    }
    if (name == "declare-twice") {
      declare_dpi_awareness();
      declare_dpi_awareness();
      return 0;
    }
    if (name == "system-then-declare") {
      // Aware of the system's DPI only (by a manifest, say): no failure either.
      SetProcessDPIAware();
      declare_dpi_awareness();
      return 0;
    }
    if (name == "per-monitor-then-declare") {
      SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
      declare_dpi_awareness();
      return 0;
    }
  } catch (const std::exception& error) {
    std::cout << "  " << name << ": " << error.what() << std::endl;
    return 1;
  }
  return 5;
}

// Sets the desktop's dots per inch for the processes started from now on (Wine reads the
// setting at each process start) and puts the old setting back at the end.
class DesktopDpi {
 public:
  explicit DesktopDpi(DWORD dpi) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
      throw std::runtime_error("cannot open HKCU\\Control Panel\\Desktop");
    }
    DWORD size = sizeof old_dpi_;
    had_value_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(&old_dpi_), &size) == ERROR_SUCCESS;
    set(dpi);
  }
  ~DesktopDpi() {
    if (had_value_) {
      set(old_dpi_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  DesktopDpi(const DesktopDpi&) = delete;
  DesktopDpi& operator=(const DesktopDpi&) = delete;

 private:
  void set(DWORD dpi) {
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
  }
  HKEY key_ = nullptr;
  DWORD old_dpi_ = 0;
  bool had_value_ = false;
};

CHECK_CASE(the_primary_monitors_scale_is_the_desktop_dpi_divided_by_96) {
  CHECK_EQ(check::run_this_program({L"scale", L"96"}), 0u);
  {
    const DesktopDpi desktop(144);
    CHECK_EQ(check::run_this_program({L"scale", L"144"}), 0u);
  }
  {
    const DesktopDpi desktop(120);
    CHECK_EQ(check::run_this_program({L"scale", L"120"}), 0u);
  }
  CHECK_EQ(check::run_this_program({L"scale", L"96"}), 0u);
}

CHECK_CASE(every_monitor_has_a_scale) {
  const DesktopDpi desktop(144);
  CHECK_EQ(check::run_this_program({L"every-monitor"}), 0u);
}

CHECK_CASE(declaring_awareness_is_no_failure_however_often_it_is_declared) {
  for (const wchar_t* scenario :
       {L"declare", L"declare-twice", L"system-then-declare", L"per-monitor-then-declare"}) {
    CHECK_EQ(check::run_this_program({scenario}), 0u);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return run_scenario(argv[1], argc > 2 ? argv[2] : "");
  return check::run_all();
}
