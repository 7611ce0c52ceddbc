// Turning the X server's ZPixmap rows into the RGB pictures the grabber hands out, comparing
// with the picture of the last grab as the rows pass: the pixel work of the X11 grabber, apart
// from its connection to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/screen_grab.h"

namespace qmrk::platform {

// How the root window's pixels lie in a ZPixmap image: 32 bits a pixel with 8 bits for each
// of red, green and blue and one byte of padding, either B,G,R,X (least significant byte
// first, the usual case) or X,R,G,B in memory.
struct PixelLayout {
  int red = 2;
  int green = 1;
  int blue = 0;
};

// One row of `width` pixels converted into RGB at `target`; with a comparing converter the
// target holds the previous grab of the row, only what differs is written, and the result
// tells whether anything did.
using RowConverter = bool (*)(const std::uint8_t* source, int width, const PixelLayout& layout,
                              std::uint8_t* target);

// Converts grabbed pixels into an image of `area`, comparing with what it held when it holds
// a picture of the same size (an earlier grab of the same rectangle, kept), and flags the
// rows that changed. Rows that no conversion touches keep their pixels and stay unflagged.
class ImageUpdate {
 public:
  ImageUpdate(const ScreenRect& area, const PixelLayout& layout, RgbImage& image,
              std::vector<std::uint8_t>& changed_rows);

  // The pixels of `part` (screen pixels, inside the area), rows `stride` bytes apart.
  void convert(const std::uint8_t* source, std::size_t stride, const ScreenRect& part);

 private:
  ScreenRect area_;
  const PixelLayout& layout_;
  RgbImage& image_;
  std::vector<std::uint8_t>& changed_rows_;
  std::size_t row_bytes_ = 0;
  bool compare_ = false;
  RowConverter convert_ = nullptr;
};

}  // namespace qmrk::platform
