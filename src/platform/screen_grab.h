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
  // Grabs again into an image kept from an earlier grab, reusing its buffer, and sets
  // changed_rows to one flag a row: 1 where the row's pixels differ from what the image held
  // before, 0 where they are the same. When the image held a picture of another size, every
  // row is flagged. A pass that runs every tick on a mostly still screen then needs to look
  // again only at the rows that changed. Throws as grab() does; the image and the flags are
  // then left unspecified.
  virtual void grab_into(const ScreenRect& rect, RgbImage& image,
                         std::vector<std::uint8_t>& changed_rows);
};

// Makes `target` a copy of `source`, rewriting only the rows that differ, and flags those
// rows in changed_rows as ScreenGrabber::grab_into does.
void copy_changed_rows(const RgbImage& source, RgbImage& target,
                       std::vector<std::uint8_t>& changed_rows);

// "x1,y1,x2,y2", the way grab errors name a rectangle.
std::string describe(const ScreenRect& rect);

// Throws std::runtime_error naming the rectangle when it is empty (zero or negative width or
// height) or does not lie wholly inside a screen of the given size. Every system's grabber
// checks with this before it asks the system, so all of them fail with the same words.
void check_grab_rect(const ScreenRect& rect, int screen_width, int screen_height);

// The grabber of this system's display. Throws std::runtime_error when there is no display.
std::unique_ptr<ScreenGrabber> make_screen_grabber();

}  // namespace qmrk::platform
