#include "platform/desktop_windows_unix.h"

#include "platform/desktop_session.h"
#include "platform/desktop_windows.h"

namespace qmrk::platform {

std::string desktop_windows_unavailable_reason() {
  if (!wayland_session()) return {};
  return "not available on Wayland: the desktop does not tell programs where other windows are";
}

std::unique_ptr<DesktopWindows> make_desktop_windows() {
  const std::string unavailable = desktop_windows_unavailable_reason();
  if (!unavailable.empty()) throw WindowsNotListed(unavailable);
  return make_x11_desktop_windows();
}

}  // namespace qmrk::platform
