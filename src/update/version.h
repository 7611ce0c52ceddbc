#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace qmrk {

// A release version as its sequence of integers: "1.6.0" gives 1, 6, 0. Blanks around the
// text and any number of leading lower-case "v" are dropped; every part between dots must be
// a base-10 integer (sign and blanks around it allowed). Empty parts, letters, hyphens and
// parts too large to be held exactly (2^53 and beyond) make it nullopt.
std::optional<std::vector<long long>> parse_version(std::string_view text);

// True only when both texts parse and latest is the greater sequence; a sequence that is the
// beginning of the other is the smaller one (1.5 < 1.5.0 < 1.5.0.1).
bool is_newer_version(std::string_view latest, std::string_view current);

}  // namespace qmrk
