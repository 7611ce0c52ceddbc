/*
 * Supplies the behaviour shared by grabbers, plus the rectangle helpers they use. The default
 * grab_into takes a fresh picture through the virtual grab and lets copy_changed_rows merge it row
 * by row into the caller's image. The default grab_parts_into goes the same way, so a subclass has
 * to supply just grab to work. Rectangles are checked by check_grab_rect, which throws with a
 * message built by describe.
 */
#include "platform/screen_grab.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace qmrk::platform {

void ScreenGrabber::grab_into(const ScreenRect& rect, RgbImage& image,
                              std::vector<std::uint8_t>& changed_rows) {
  RgbImage fresh = grab(rect);
  // With another size there is nothing to compare, so the fresh picture is moved in and every row
  // is flagged.
  if (fresh.width != image.width || fresh.height != image.height) {
    changed_rows.assign(static_cast<std::size_t>(std::max(fresh.height, 0)), 1);
    image = std::move(fresh);
    return;
  }
  copy_changed_rows(fresh, image, changed_rows);
}

// A subclass that builds grab on this must override grab_into, because the default grab_into calls
// grab and the two would recurse without end.
RgbImage ScreenGrabber::grab_into_new_image(const ScreenRect& rect) {
  RgbImage image;
  std::vector<std::uint8_t> changed_rows;
  grab_into(rect, image, changed_rows);
  return image;
}

ScreenDamage ScreenGrabber::take_damage() { return {}; }

void ScreenGrabber::grab_parts_into(const ScreenRect& rect, std::span<const ScreenRect> /*parts*/,
                                    RgbImage& image, std::vector<std::uint8_t>& changed_rows) {
  grab_into(rect, image, changed_rows);
}

ScreenRect intersect(const ScreenRect& rect, const ScreenRect& bounds) {
  // The result is not clamped: x ranges 0..10 and 20..30 give x1 = 20, x2 = 10, a width of -10, so
  // callers test for a size above zero.
  return {std::max(rect.x1, bounds.x1), std::max(rect.y1, bounds.y1), std::min(rect.x2, bounds.x2),
          std::min(rect.y2, bounds.y2)};
}

void copy_changed_rows(const RgbImage& source, RgbImage& target,
                       std::vector<std::uint8_t>& changed_rows) {
  const auto rows = static_cast<std::size_t>(std::max(source.height, 0));
  if (source.width != target.width || source.height != target.height ||
      target.rgb.size() != source.rgb.size()) {
    target = source;
    changed_rows.assign(rows, 1);
    return;
  }
  changed_rows.assign(rows, 0);
  // Guards the division when the image has no rows.
  const std::size_t row_bytes = rows == 0 ? 0 : source.rgb.size() / rows;
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* from = source.rgb.data() + y * row_bytes;
    std::uint8_t* to = target.rgb.data() + y * row_bytes;
    if (std::memcmp(from, to, row_bytes) != 0) {
      std::memcpy(to, from, row_bytes);
      changed_rows[y] = 1;
    }
  }
}

std::string describe(const ScreenRect& rect) {
  return std::to_string(rect.x1) + "," + std::to_string(rect.y1) + "," + std::to_string(rect.x2) +
         "," + std::to_string(rect.y2);
}

void check_grab_rect(const ScreenRect& rect, int screen_width, int screen_height) {
  check_grab_rect(rect, ScreenRect{0, 0, screen_width, screen_height});
}

void check_grab_rect(const ScreenRect& rect, const ScreenRect& screen) {
  // In 64 bits: coordinates near the limits of int must not overflow on the way to a message.
  const std::int64_t width = std::int64_t{rect.x2} - rect.x1;
  const std::int64_t height = std::int64_t{rect.y2} - rect.y1;
  if (width <= 0 || height <= 0) {
    throw std::runtime_error("cannot grab " + describe(rect) + ": the rectangle is empty");
  }
  if (rect.x1 < screen.x1 || rect.y1 < screen.y1 || rect.x2 > screen.x2 || rect.y2 > screen.y2) {
    const auto signed_text = [](int value) {
      return (value < 0 ? "" : "+") + std::to_string(value);
    };
    std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    // A screen from -1920,0 to 1920,1080 is named "3840x1080-1920+0".
    if (screen.x1 != 0 || screen.y1 != 0) size += signed_text(screen.x1) + signed_text(screen.y1);
    throw std::runtime_error("cannot grab " + describe(rect) +
                             ": the rectangle reaches outside the screen (" + size + ")");
  }
}

}  // namespace qmrk::platform
