#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

namespace qmrk::platform {

// A top-level window of another program, as the screen shows it.
struct DesktopWindow {
  std::string title;  // UTF-8; empty when it has none
  // X11: the two parts of WM_CLASS (instance and class, "keepassxc" and "KeePassXC");
  // Windows: the window class's name, as class_name.
  std::string instance;
  std::string class_name;
  ScreenRect frame;  // the window with the frame around it, in the grabber's coordinates
};

// Thrown where the system tells no program where the windows of others stand: a Wayland
// desktop (what X11 sees there are only the programs that run through XWayland).
class WindowsNotListed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The windows of other programs on the screen.
class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  // The top-level windows of other processes that are shown now (mapped and not minimised)
  // and whose frames meet one of `areas` (the grabber's coordinates), asked afresh at every
  // call. Throws std::runtime_error when the display cannot be asked.
  virtual std::vector<DesktopWindow> windows_over(std::span<const ScreenRect> areas) = 0;
};

// X11: EWMH's stacking list of the window manager's clients (the root's children where no
// window manager keeps one); Windows: EnumWindows. Throws WindowsNotListed on Wayland,
// std::runtime_error when the display cannot be reached.
std::unique_ptr<DesktopWindows> make_desktop_windows();

// Why make_desktop_windows() cannot list windows on this desktop; empty where it can.
std::string desktop_windows_unavailable_reason();

}  // namespace qmrk::platform
