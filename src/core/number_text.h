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

// The shortest digits that read back as the same double, always with a decimal point or an
// exponent. Plain notation while the decimal exponent is from -4 to 15 (0.0001, 60.0,
// 1.2000000000000002, 1000000000000000.0); beyond that d.ddd, "e", the exponent's sign and at
// least two of its digits (1e-05, 1e+16, -8.189781893075772e+18). The settings file and the
// entries that show a stored number use this one form.
std::string format_double_shortest(double value);

// Two digits after the decimal point, rounded as printf's "%.2f" rounds them (the very same
// text): 0.00, 51.00, 99.99, -3.14. Lines of every pass use it, so it stays cheap.
std::string format_two_decimals(double value);

}  // namespace qmrk
