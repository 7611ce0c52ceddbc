/*
 * Checks a screen grabber against a display whose plain background colour the runner names in an
 * environment variable. Rectangles of several sizes are grabbed and compared with that colour, so
 * nothing else may be showing while the checks run. One check puts up a coloured window at a known
 * place to prove that the grab's offsets and edges are exact. The checks share one screen, so that
 * window waits in its destructor until the background is back. The last check covers the
 * rectangles that are refused, and the text of each refusal.
 */
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "check.h"
#include "message_pump.h"
#include "platform/screen_grab.h"

namespace {

using qmrk::platform::make_screen_grabber;
using qmrk::platform::RgbImage;
using qmrk::platform::ScreenRect;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The casts to int matter: a std::uint8_t sent to a stream is written as a character, not as a
// number.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Expects rows packed without padding, three bytes to a pixel. In an image 64 wide, pixel (2, 1)
// starts at (1 * 64 + 2) * 3 = 198. Neither x nor y is checked against the image.
Rgb pixel(const RgbImage& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// The colour the runner painted the X root window with (xsetroot -solid), as rrggbb.
Rgb background() {
  const char* value = std::getenv("QMRK_ROOT_COLOUR");
  if (value == nullptr) throw std::runtime_error("QMRK_ROOT_COLOUR is not set");
  // The text must start with the digits: strtoul stops at the first character that is not
  // hexadecimal, so a leading "#" would give 0, black. For "1a2b3c" the shifts and the narrowing
  // casts leave 1a, 2b and 3c.
  const unsigned long rgb = std::strtoul(value, nullptr, 16);
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb)};
}

// Number of pixels of the image that are not of the colour.
int pixels_not(const RgbImage& image, Rgb colour) {
  // An image without pixels gives 0 too, so 0 proves a full match only together with a check of
  // the size.
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) count += pixel(image, x, y) == colour ? 0 : 1;
  }
  return count;
}

CHECK_CASE(a_grab_shows_the_screen_colour_in_rgb_order) {
  auto grabber = make_screen_grabber();
  // Right and bottom are exclusive: 74 - 10 = 64 wide and 68 - 20 = 48 high.
  const RgbImage image = grabber->grab({10, 20, 74, 68});
  CHECK_EQ(image.width, 64);
  CHECK_EQ(image.height, 48);
  // pixel() indexes the buffer unchecked, so the size is settled before the first read.
  REQUIRE(image.rgb.size() == 64u * 48u * 3u);
  CHECK_EQ(pixel(image, 0, 0), background());
  CHECK_EQ(pixels_not(image, background()), 0);
}

CHECK_CASE(the_whole_screen_can_be_grabbed) {
  auto grabber = make_screen_grabber();
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const RgbImage image = grabber->grab({0, 0, width, height});
  CHECK_EQ(image.width, width);
  CHECK_EQ(image.height, height);
  // The bottom right pixel is the last one in the buffer, so a grab that falls short of either far
  // edge shows here.
  CHECK_EQ(pixel(image, width - 1, height - 1), background());
}

// A borderless topmost window filled with one colour, shown at an exact place.
class ColourWindow {
 public:
  ColourWindow(int x, int y, int width, int height, COLORREF colour)
      : brush_(CreateSolidBrush(colour)), place_{x, y, x + width, y + height} {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // DefWindowProcW erases the window with the class brush, which is why no painting code is
    // needed.
    window_class.hbrBackground = brush_;
    window_class.lpszClassName = L"QmrkColourWindow";
    RegisterClassW(&window_class);
    // WS_POPUP gives no frame or caption, so the colour fills the whole rectangle; WS_EX_TOPMOST
    // keeps ordinary windows from covering it.
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"QmrkColourWindow", L"",
                              WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
    UpdateWindow(window_);
  }
  // Leaves the screen as it was: the window leaves the X server some time after it was
  // destroyed, and the next check grabs where it stood.
  ~ColourWindow() {
    // The window goes first: a class cannot be unregistered while a window of it exists.
    DestroyWindow(window_);
    UnregisterClassW(L"QmrkColourWindow", GetModuleHandleW(nullptr));
    DeleteObject(brush_);
    auto grabber = make_screen_grabber();
    qmrk::testing::pump_messages_until(
        [&] { return pixels_not(grabber->grab(place_), background()) == 0; });
  }
  // A copy would destroy the same window a second time.
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;

 private:
  HBRUSH brush_;
  // Kept for the destructor, which watches this rectangle until it shows the background again.
  ScreenRect place_;
  HWND window_ = nullptr;
};

CHECK_CASE(a_grab_takes_exactly_the_pixels_of_its_rectangle) {
  const Rgb red{255, 0, 0};
  // The window covers x 100..139 and y 100..129; the grab starts 10 pixels left and 5 above.
  const ColourWindow window(100, 100, 40, 30, RGB(255, 0, 0));
  auto grabber = make_screen_grabber();
  const ScreenRect rect{90, 95, 150, 140};
  RgbImage image;
  // The window reaches the X server some time after it was created.
  qmrk::testing::pump_messages_until([&] {
    // These are the window's opposite corners, screen pixels (100, 100) and (139, 129). The last
    // image grabbed here is the one examined below.
    image = grabber->grab(rect);
    return pixel(image, 10, 5) == red && pixel(image, 49, 34) == red;
  });
  REQUIRE(image.width == 60 && image.height == 45);
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The grab reaches past the window by 10 pixels left, right and below and by 5 above, so a
      // shift of one pixel in any direction leaves wrong pixels.
      const bool inside = x >= 10 && x < 50 && y >= 5 && y < 35;
      const Rgb expected = inside ? red : background();
      // The count goes up for each wrong pixel, but only the first five are printed.
      if (!(pixel(image, x, y) == expected) && wrong++ < 5) {
        std::cout << "  at " << x << "," << y << ": " << pixel(image, x, y) << ", expected "
                  << expected << std::endl;
      }
    }
  }
  CHECK_EQ(wrong, 0);
}

CHECK_CASE(grabs_of_changing_sizes_each_get_their_own_size) {
  auto grabber = make_screen_grabber();
  // One grabber goes from 32x16 to 1x1, back again, and up to 320x240, so anything kept from an
  // earlier size would show. At width 1 a row is 3 bytes, which also brings out any padding of
  // rows.
  const ScreenRect sizes[] = {{0, 0, 32, 16}, {5, 5, 6, 6}, {0, 0, 32, 16}, {100, 50, 420, 290}};
  for (const ScreenRect& rect : sizes) {
    const RgbImage image = grabber->grab(rect);
    CHECK_EQ(image.width, rect.width());
    CHECK_EQ(image.height, rect.height());
    CHECK_EQ(image.rgb.size(), static_cast<std::size_t>(rect.width() * rect.height() * 3));
    CHECK_EQ(pixels_not(image, background()), 0);
  }
}

CHECK_CASE(an_empty_rectangle_or_one_outside_the_screen_is_refused_by_name) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  struct Case {
    ScreenRect rect;
    std::string message;
  };
  // A right edge left of the left edge counts as empty, like a width or height of 0. The other
  // four cases each cross one side of the screen; width + 1 is the first right edge too far, as an
  // edge equal to width takes in the last column.
  const Case cases[] = {
      {{10, 10, 10, 50}, "cannot grab 10,10,10,50: the rectangle is empty"},
      {{10, 10, 50, 10}, "cannot grab 10,10,50,10: the rectangle is empty"},
      {{50, 10, 10, 60}, "cannot grab 50,10,10,60: the rectangle is empty"},
      {{-1, 0, 10, 10},
       "cannot grab -1,0,10,10: the rectangle reaches outside the screen (" + size + ")"},
      {{0, -3, 10, 10},
       "cannot grab 0,-3,10,10: the rectangle reaches outside the screen (" + size + ")"},
      {{0, 0, width + 1, 10},
       "cannot grab 0,0," + std::to_string(width + 1) +
           ",10: the rectangle reaches outside the screen (" + size + ")"},
      {{0, 0, 10, height + 1},
       "cannot grab 0,0,10," + std::to_string(height + 1) +
           ": the rectangle reaches outside the screen (" + size + ")"},
  };
  auto grabber = make_screen_grabber();
  for (const Case& c : cases) CHECK_EQ(THROWN_MESSAGE(grabber->grab(c.rect)), c.message);
  // A refusal leaves the grabber usable.
  CHECK_EQ(grabber->grab({0, 0, 4, 4}).width, 4);
}

}  // namespace

int main() { return check::run_all(); }
