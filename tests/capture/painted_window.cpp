/*
 * Puts a window of known pixels on the X screen over an X connection of its own, and makes the
 * random images to paint on it. Construction connects, creates and maps the window and paints it
 * black. A plain fill builds an image of one colour and takes the same path as a picture: the
 * pixels are repacked and sent row by row, then a round trip waits for the server. So another
 * connection can read the new pixels as soon as a paint or fill returns.
 */
#include "painted_window.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace qmrk::testing {

PaintedWindow::PaintedWindow(int x, int y, int width, int height)
    : x_(x), y_(y), width_(width), height_(height) {
  int screen_number = 0;
  connection_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no X display");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // The connection names its default screen by index, but the setup offers the screens through an
  // iterator, so index 2 takes two steps.
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;
  window_ = xcb_generate_id(connection_);
  // Override-redirect: no frame, no placement by the window manager. No background, so the
  // server never clears what the test painted.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
  // The values must stand in the order of their mask bits, lowest first: the background pixmap,
  // then override-redirect.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                    static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, window_, 0, nullptr);
  xcb_map_window(connection_, window_);
  // Its round trip also waits until the queued create and map requests are carried out.
  fill(0, 0, 0);
}

PaintedWindow::~PaintedWindow() {
  // Gone from the screen when this returns, before the next test grabs it.
  std::free(xcb_request_check(connection_, xcb_destroy_window_checked(connection_, window_)));
  xcb_disconnect(connection_);
}

void PaintedWindow::paint(const platform::RgbImage& image, int x, int y) {
  // Row by row, so that no request grows past the server's limit.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 4);
  for (int line = 0; line < image.height; ++line) {
    const std::uint8_t* in = image.rgb.data() + static_cast<std::size_t>(line) * image.width * 3;
    for (int column = 0; column < image.width; ++column) {
      // Depth 24 goes out as four bytes a pixel, blue first: red 1, green 2, blue 3 becomes 3, 2,
      // 1, 0.
      row[4 * column + 0] = in[3 * column + 2];
      row[4 * column + 1] = in[3 * column + 1];
      row[4 * column + 2] = in[3 * column + 0];
      row[4 * column + 3] = 0;
    }
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                  static_cast<std::uint16_t>(image.width), 1, static_cast<std::int16_t>(x),
                  static_cast<std::int16_t>(y + line), 0, 24,
                  static_cast<std::uint32_t>(row.size()), row.data());
  }
  // A round trip: every request before it has been carried out.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void PaintedWindow::fill(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  platform::RgbImage image{width_, height_, {}};
  image.rgb.resize(static_cast<std::size_t>(width_) * height_ * 3);
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = red;
    image.rgb[i + 1] = green;
    image.rgb[i + 2] = blue;
  }
  paint(image);
}

platform::RgbImage make_pattern(int width, int height, std::uint32_t seed) {
  platform::RgbImage image{width, height, {}};
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 random(seed);
  // Takes the low byte of each draw, so one seed gives the same image on each run.
  for (auto& byte : image.rgb) byte = static_cast<std::uint8_t>(random());
  return image;
}

}  // namespace qmrk::testing
