#pragma once

#include <string>

namespace qmrk {

// The main window's place on the screen as a geometry text WxH+X+Y (width, height, left,
// top), as the window manager has it.
class WindowPlace {
 public:
  virtual ~WindowPlace() = default;
  virtual std::string window_geometry_text() const = 0;
  // Applies a geometry text; prints "Error restoring window geometry: ..." when it is refused.
  virtual void restore_window_geometry(const std::string& geometry) = 0;
};

}  // namespace qmrk
