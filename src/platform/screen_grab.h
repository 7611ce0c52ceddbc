#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qmrk::platform {

// A rectangle of the primary display in physical pixels; right and bottom are exclusive.
struct ScreenRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }
};

// Tightly packed 8-bit RGB, row after row, 3 bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  bool empty() const { return width == 0 || height == 0; }
};

// Grabs rectangles of the primary display. One grabber may keep resources (a shared-memory
// segment) between grabs; it is used from one thread at a time.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // Throws std::runtime_error naming the rectangle when it is empty, reaches outside the
  // screen, or the grab fails. Never returns a black image in place of a failure.
  virtual RgbImage grab(const ScreenRect& rect) = 0;
};

// The grabber of this system's display. Throws std::runtime_error when there is no display.
std::unique_ptr<ScreenGrabber> make_screen_grabber();

}  // namespace qmrk::platform
