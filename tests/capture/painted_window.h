#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/screen_grab.h"

namespace qmrk::testing {

// A borderless window the window manager leaves alone, at a fixed place on the screen, whose
// pixels the test sets directly: what a grab of that place must return.
class PaintedWindow {
 public:
  PaintedWindow(int x, int y, int width, int height);
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;
  ~PaintedWindow();

  // Draws `image` with its top-left corner at (x, y) of the window and waits until the
  // server has drawn it.
  void paint(const platform::RgbImage& image, int x = 0, int y = 0);
  void fill(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

  // The screen rectangle the window covers.
  platform::ScreenRect rect() const { return {x_, y_, x_ + width_, y_ + height_}; }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  int x_;
  int y_;
  int width_;
  int height_;
};

// An image of the given size whose every pixel has its own colour.
platform::RgbImage make_pattern(int width, int height, std::uint32_t seed = 1);

}  // namespace qmrk::testing
