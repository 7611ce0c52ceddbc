#include <windows.h>
// windows.h first: the scaling header relies on its types.
#include <shellscalingapi.h>

#include <stdexcept>
#include <string>

#include "platform/display_scale.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

double system_display_scale() {
  // Without awareness the system reports 96 dpi to the process, whatever the desktop's
  // setting; the call is harmless when the process is aware already.
  SetProcessDPIAware();
  const windows::ScreenDc screen;
  if (!screen) throw std::runtime_error("GetDC of the screen failed");
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
  if (dpi <= 0) throw std::runtime_error("GetDeviceCaps(LOGPIXELSX) gave no dots per inch");
  return dpi / 96.0;
}

void declare_system_dpi_awareness() {
  const HRESULT result = SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
  if (SUCCEEDED(result)) return;
  // Awareness is set once per process; a later declaration is refused with E_ACCESSDENIED.
  // That is no failure when the process is aware already (by SetProcessDPIAware, its manifest
  // or an earlier call; Wine makes every process per-monitor aware): either way the system
  // does not scale the process's coordinates, which stay physical pixels.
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

// Qt's Windows plugin would otherwise declare per-monitor awareness when the application
// object is built, after which the system-aware declaration is refused.
const char* toolkit_platform_option() { return "windows:dpiawareness=1"; }

}  // namespace qmrk::platform
