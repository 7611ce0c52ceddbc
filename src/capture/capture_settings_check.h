#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/dialogs.h"
#include "core/form_state.h"

namespace qmrk {

// Checks what every capture needs before it starts: a save path (whose folder is created
// with its parents), a screenshot area and a monitor area. On the first that is missing it
// shows the reason in an "Error" box and returns false. The area texts are not parsed here.
bool validate_capture_settings(const FormState& form, Dialogs& dialogs);
// The same check without a box, for a start asked for from outside: the reason of the first
// that is missing; none when a capture can start.
std::optional<std::string> capture_settings_problem(const FormState& form);

// The longest span a countdown or an intermittent run may last: 100 years. Longer spans
// would lose the precision of the deadline and overflow the timer delays.
inline constexpr double kLongestSpanMinutes = 100 * 365.25 * 24 * 60;

// A number of minutes typed into an entry (fractions and negatives allowed); nothing when
// the text is not a number or the span is longer than kLongestSpanMinutes.
std::optional<double> parse_span_minutes(std::string_view text);

}  // namespace qmrk
