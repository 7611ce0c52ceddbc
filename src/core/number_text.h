#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qmrk {

// The one conversion of typed text to a number, used for every entry that holds one
// (minimum interval, countdown minutes, intermittent seconds and minutes).
// Accepts the whole text, blanks around it allowed: an optional sign, digits with an
// optional fraction, an optional exponent ("1", "-2.5", " .5 ", "1e3", "5."). Refuses
// everything else: an empty text, "5abc", hex, "inf", "nan", and values too large for a
// double. The result is always finite.
std::optional<double> parse_number(std::string_view text);

// The shortest decimal text that reads back as the same double, always with a decimal
// point or an exponent: 60.0, 1.1, 1.2000000000000002, 1e+100.
std::string format_double_shortest(double value);

}  // namespace qmrk
