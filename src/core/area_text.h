#pragma once

#include <string>
#include <string_view>

#include "platform/screen_grab.h"

namespace qmrk {

// The text of an area that has not been chosen yet.
inline constexpr std::string_view kAreaPlaceholder = "Click 'Set' to define area";

// A screen rectangle in logical pixels, as the area fields hold it: x1,y1,x2,y2.
struct AreaRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  bool operator==(const AreaRect&) const = default;
};

// How every use reads an area (the capture pass, the single shot, the area display): split
// at every comma into exactly four integers, blanks around each allowed. Throws
// std::invalid_argument naming the text otherwise.
AreaRect parse_area(std::string_view text);

// "x1,y1,x2,y2" with no blanks.
std::string format_area(const AreaRect& area);

// The conversions between these logical pixels and the screens' physical ones, through each
// screen's display scale, are in core/screen_layout.h.

}  // namespace qmrk
