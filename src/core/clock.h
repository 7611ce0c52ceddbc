#pragma once

#include <chrono>
#include <ctime>

namespace qmrk {

// Time as the program sees it. Intervals and deadlines use the monotonic clock, so a change
// of the wall clock neither ends a watch early nor stalls it; file names use local time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
  // Local calendar time, for file names such as capture_20250302_140509_3.png.
  virtual std::tm local_time() const = 0;

  // Seconds of the monotonic clock as a double, the unit of intervals and deadlines.
  double seconds() const {
    return std::chrono::duration<double>(monotonic_now().time_since_epoch()).count();
  }
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() const override;
  std::tm local_time() const override;
};

}  // namespace qmrk
