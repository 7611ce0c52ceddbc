/*
 * Turns area text into four integers and back. Parsing cuts at the commas and converts each piece
 * before the count is checked, so a bad number is reported ahead of a wrong count. The order of
 * the corners is not checked: "9,9,0,0" is accepted as it stands.
 */
#include "core/area_text.h"

#include <charconv>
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
  // std::from_chars takes a leading minus but no plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end must be reached as well, or "12a" would pass as 12. A number too large for int comes
  // back as an error.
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
    // After a trailing comma the next piece is empty, so "1,2,3,4," fails in parse_piece.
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

}  // namespace qmrk
