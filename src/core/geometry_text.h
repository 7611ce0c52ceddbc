#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qmrk {

// A window's content size and the place of its top-left corner, in physical pixels, as the
// geometry text WxH+X+Y gives them (a negative offset keeps its "+": 1024x768+-8+-8).
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool operator==(const WindowGeometry&) const = default;
};

std::string format_geometry(const WindowGeometry& geometry);

// Reads a full geometry text "WxH+X+Y", "WxH-X-Y" and "WxH+-X+-Y" alike. A size alone
// ("1024x768") or a position alone ("+10+20") gives the parts it has; the others are empty.
struct GeometryText {
  std::optional<int> width, height, x, y;
};
std::optional<GeometryText> parse_geometry(std::string_view text);

}  // namespace qmrk
