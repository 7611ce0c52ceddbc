#include "core/area_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace qmrk {
namespace {

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

int parse_piece(std::string_view piece, std::string_view whole) {
  std::string_view digits = trim(piece);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::invalid_argument("'" + std::string(piece) + "' is not an integer (area '" +
                                std::string(whole) + "')");
  }
  return value;
}

std::vector<int> parse_pieces(std::string_view text) {
  std::vector<int> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    values.push_back(parse_piece(piece, text));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

}  // namespace

AreaRect parse_area(std::string_view text) {
  const std::vector<int> values = parse_pieces(text);
  if (values.size() != 4) {
    throw std::invalid_argument("expected 4 values, got " + std::to_string(values.size()) +
                                " in area '" + std::string(text) + "'");
  }
  return {values[0], values[1], values[2], values[3]};
}

std::string format_area(const AreaRect& area) {
  return std::to_string(area.x1) + "," + std::to_string(area.y1) + "," + std::to_string(area.x2) +
         "," + std::to_string(area.y2);
}

namespace {
int truncate_to_int(double value) {
  // Out-of-range coordinates are clamped rather than left to undefined behaviour; a grab of
  // such a rectangle then fails as outside the screen.
  if (!std::isfinite(value)) return 0;
  const double limit = static_cast<double>(std::numeric_limits<int>::max());
  if (value >= limit) return std::numeric_limits<int>::max();
  if (value <= -limit) return -std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(value));
}
}  // namespace

int logical_to_physical(int logical, double scale) { return truncate_to_int(logical * scale); }

int physical_to_logical(int physical, double scale) { return truncate_to_int(physical / scale); }

platform::ScreenRect area_to_physical(const AreaRect& area, double scale) {
  return {logical_to_physical(area.x1, scale), logical_to_physical(area.y1, scale),
          logical_to_physical(area.x2, scale), logical_to_physical(area.y2, scale)};
}

}  // namespace qmrk
