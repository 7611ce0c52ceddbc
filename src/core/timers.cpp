/*
 * Converts seconds to a bounded count of milliseconds, checking the range before the rounding.
 */
#include "core/timers.h"

#include <cmath>

namespace qmrk {

std::chrono::milliseconds delay_from_seconds(double seconds) {
  constexpr double kLongestMilliseconds = 1000.0 * 365.25 * 24 * 3600 * 1000;
  const double milliseconds = seconds * 1000;
  // Written as a negation because comparisons with NaN are false.
  if (!(milliseconds > 0)) return std::chrono::milliseconds(0);
  if (milliseconds >= kLongestMilliseconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(kLongestMilliseconds));
  }
  return std::chrono::milliseconds(std::llround(milliseconds));
}

}  // namespace qmrk
