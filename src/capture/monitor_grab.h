#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/change_detector.h"
#include "platform/screen_grab.h"

namespace qmrk::capture {

// What a pass has to grab of the monitor area.
struct AreaGrab {
  enum class Kind { nothing, parts, whole };
  Kind kind = Kind::whole;
  // For Kind::parts: rectangles inside the area, in screen pixels.
  std::vector<platform::ScreenRect> parts;
  bool operator==(const AreaGrab&) const = default;
};

// Past this many drawn rectangles in the area, one grab of the box around them costs less
// than a grab of each (every grab is a round trip to the display server).
inline constexpr std::size_t kMaxGrabParts = 16;
// Past this many drawn rectangles on the screen, the region is not worth sorting through:
// the whole area is grabbed.
inline constexpr std::size_t kFloodedRects = 2000;

// Which parts of `area` a grab has to fetch again after `damage` was drawn: nothing when
// nothing drawn meets the area, the drawn rectangles clipped to it (or their bounding box
// when there are many), and the whole area when the damage is unknown or flooded. What was
// drawn wholly inside one of `left_out` (parts the comparison does not look at) is not
// fetched.
AreaGrab plan_area_grab(const platform::ScreenDamage& damage, const platform::ScreenRect& area,
                        std::span<const platform::ScreenRect> left_out = {});

// Keeps the picture of the monitor area up to date at the cost of what was drawn in it: each
// update asks the grabber what was drawn since the last one and grabs only that part of the
// area again. "Drawn" is not "changed": the comparison still decides what changed.
class MonitorGrab {
 public:
  // However still the damage says the screen is, a whole grab of the area at least this
  // often: a server may not report every drawing (a GL compositor, a page-flipped
  // full-screen window), and a picture that missed one is then wrong for no longer.
  static constexpr double kWholeGrabSeconds = 10.0;

  // Brings `image` (the picture this object kept up to date before, or any other) up to
  // date for `area` at monotonic time `now` (seconds), and flags the rows whose pixels
  // changed as platform::ScreenGrabber::grab_into does: all zero when nothing in the area was
  // drawn, and then nothing is grabbed at all. Returns the columns of the image (0 at the
  // area's left edge) that the grab may have changed. Throws as the grab does; the next update
  // then grabs the whole area. What is drawn wholly inside one of `left_out` (screen pixels)
  // is not grabbed: those pixels of the image may be out of date.
  ColumnSpan update(platform::ScreenGrabber& grabber, const platform::ScreenRect& area, double now,
                    platform::RgbImage& image, std::vector<std::uint8_t>& changed_rows,
                    std::span<const platform::ScreenRect> left_out = {});

  // The next update grabs the whole area, whatever was drawn: the picture is not to be
  // trusted (what was left out of the grabs is to be looked at again).
  void grab_whole_next() { kept_area_.reset(); }

 private:
  // The area whose picture the last update left in the image; none after a failure.
  std::optional<platform::ScreenRect> kept_area_;
  double last_whole_grab_ = 0;
};

}  // namespace qmrk::capture
