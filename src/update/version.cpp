#include "update/version.h"

#include <algorithm>

#include "core/number_text.h"

namespace qmrk {
namespace {

// Below 2^53 every integer survives the trip through a double unchanged, and no larger one
// rounds down into that range.
constexpr double kExactIntegerLimit = 9007199254740992.0;

std::optional<long long> parse_part(std::string_view part) {
  // parse_number also takes an exponent ("1e3"); a version part is a plain integer. A dot
  // cannot occur here, so what is left is an optional sign with digits.
  if (part.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  const std::optional<double> value = parse_number(part);
  if (!value || *value >= kExactIntegerLimit || *value <= -kExactIntegerLimit) {
    return std::nullopt;
  }
  return static_cast<long long>(*value);
}

}  // namespace

std::optional<std::vector<long long>> parse_version(std::string_view text) {
  // Blanks at the end fall to parse_number with the last part; those in front hide the "v".
  text.remove_prefix(std::min(text.find_first_not_of(" \t\n\r\f\v"), text.size()));
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<long long> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::optional<long long> part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer_version(std::string_view latest, std::string_view current) {
  const auto latest_parts = parse_version(latest);
  const auto current_parts = parse_version(current);
  return latest_parts && current_parts && *latest_parts > *current_parts;
}

}  // namespace qmrk
