#include "core/clock.h"

namespace qmrk {

std::chrono::steady_clock::time_point SystemClock::monotonic_now() const {
  return std::chrono::steady_clock::now();
}

std::tm SystemClock::local_time() const {
  const std::time_t now = std::time(nullptr);
  // Only the UI thread asks, so the shared buffer of std::localtime is safe here.
  const std::tm* local = std::localtime(&now);
  return local != nullptr ? *local : std::tm{};
}

}  // namespace qmrk
