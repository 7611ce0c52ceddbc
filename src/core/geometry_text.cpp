/*
 * Writes and reads window geometry text. The readers take a view by reference and cut off what
 * they have read, so parse_geometry works from left to right and accepts the text only when
 * nothing is left over.
 */
#include "core/geometry_text.h"

#include <charconv>

namespace qmrk {

std::string format_geometry(const WindowGeometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
         "+" + std::to_string(g.y);
}

namespace {

// Leaves the text untouched when it returns none: no digits, or a number that does not fit an int.
std::optional<int> read_int(std::string_view& text, bool allow_sign) {
  std::size_t length = 0;
  if (allow_sign && length < text.size() && text[length] == '-') ++length;
  const std::size_t digits_from = length;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == digits_from) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + length, value);
  if (error != std::errc() || end != text.data() + length) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

std::optional<int> read_offset(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  // The plus only separates, and a minus may follow it: "+-8" and "-8" both give -8.
  if (text.front() == '+') {
    text.remove_prefix(1);
    return read_int(text, true);
  }
  if (text.front() == '-') return read_int(text, true);
  return std::nullopt;
}

}  // namespace

std::optional<GeometryText> parse_geometry(std::string_view text) {
  GeometryText result;
  // A leading sign means that there is no size. "1024x768+-8+20" leaves "+-8+20" after this block,
  // read below as x = -8 and y = 20.
  if (!text.empty() && text.front() != '+' && text.front() != '-') {
    result.width = read_int(text, false);
    if (!result.width || text.empty() || text.front() != 'x') return std::nullopt;
    text.remove_prefix(1);
    result.height = read_int(text, false);
    if (!result.height) return std::nullopt;
  }
  if (!text.empty()) {
    result.x = read_offset(text);
    if (!result.x) return std::nullopt;
    result.y = read_offset(text);
    if (!result.y || !text.empty()) return std::nullopt;
  }
  // Empty text passes both blocks without setting anything and is refused here.
  if (!result.width && !result.x) return std::nullopt;
  return result;
}

}  // namespace qmrk
