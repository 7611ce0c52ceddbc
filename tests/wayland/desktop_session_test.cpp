// Which desktop the program runs on, from the session's environment alone.
#include "platform/desktop_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qmrk::platform {
namespace {

TEST(DesktopSession, AWaylandDisplayMakesAWaylandSessionUnlessTheSessionIsX11) {
  struct Case {
    const char* session_type;  // nullptr: unset
    const char* wayland_display;
    bool wayland;
  };
  const std::vector<Case> cases = {
      {"wayland", nullptr, true},  {"wayland", "wayland-1", true}, {"x11", nullptr, false},
      {"x11", "wayland-1", false}, {"tty", "wayland-1", true},     {"tty", nullptr, false},
      {"tty", "", false},          {nullptr, "wayland-0", true},   {nullptr, nullptr, false},
      {"", "wayland-0", true},
  };
  for (const Case& c : cases) {
    if (c.session_type != nullptr) {
      setenv("XDG_SESSION_TYPE", c.session_type, 1);
    } else {
      unsetenv("XDG_SESSION_TYPE");
    }
    if (c.wayland_display != nullptr) {
      setenv("WAYLAND_DISPLAY", c.wayland_display, 1);
    } else {
      unsetenv("WAYLAND_DISPLAY");
    }
    EXPECT_EQ(wayland_session(), c.wayland)
        << "XDG_SESSION_TYPE=" << (c.session_type ? c.session_type : "(unset)")
        << " WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "(unset)");
  }
}

}  // namespace
}  // namespace qmrk::platform
