#include <windows.h>
// windows.h first: the scaling header relies on its types.
#include <shellscalingapi.h>

#include <stdexcept>
#include <string>

#include "platform/display_scale.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

double monitor_display_scale(const ScreenRect& screen) {
  const RECT rect{screen.x1, screen.y1, screen.x2, screen.y2};
  HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTOPRIMARY);
  if (monitor == nullptr) throw std::runtime_error("MonitorFromRect found no monitor");
  // A process aware of each monitor's DPI gets the monitor's own; one aware of the system's
  // DPI only gets that for every monitor, which is then also the scale its coordinates have.
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  const HRESULT result = GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  if (FAILED(result)) {
    throw std::runtime_error("GetDpiForMonitor failed: " + windows::hresult_text(result));
  }
  if (dpi_x == 0) throw std::runtime_error("GetDpiForMonitor gave no dots per inch");
  return dpi_x / 96.0;
}

void declare_dpi_awareness() {
  const HRESULT result = SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  if (SUCCEEDED(result)) return;
  // Awareness is set once per process; a later declaration is refused with E_ACCESSDENIED.
  // That is no failure when the process is aware already (by the toolkit, its manifest or an
  // earlier call; Wine makes every process per-monitor aware). An awareness of the system's
  // DPI only is no failure either: coordinates are then physical pixels on the monitors of
  // the system's scale, and every monitor reports that scale.
  std::string detail;
  if (result == E_ACCESSDENIED) {
    PROCESS_DPI_AWARENESS current = PROCESS_DPI_UNAWARE;
    if (SUCCEEDED(GetProcessDpiAwareness(nullptr, &current))) {
      if (current == PROCESS_SYSTEM_DPI_AWARE || current == PROCESS_PER_MONITOR_DPI_AWARE) return;
      detail = "; the process is DPI-unaware already";
    }
  }
  throw std::runtime_error("SetProcessDpiAwareness failed: " + windows::hresult_text(result) +
                           detail);
}

// Qt's Windows plugin declares the awareness itself when the application object is built;
// asked for per-monitor awareness, it agrees with the declaration above.
const char* toolkit_platform_option() { return "windows:dpiawareness=2"; }

// Windows draws without a display of its own; the offscreen plugin is not shipped.
const char* headless_toolkit_platform() { return "windows"; }

}  // namespace qmrk::platform
