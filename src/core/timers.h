#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qmrk {

// Cancellable one-shot timers on the UI thread's event loop. The program's loops (capture
// tick, countdown, intermittent passes) are chains of these, never threads.
class Timers {
 public:
  using Id = std::uint64_t;  // 0 is never a valid id
  virtual ~Timers() = default;
  // Calls fn once, on the UI thread, after delay. Returns an id for cancel().
  virtual Id start(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Cancels a pending timer; an id that already fired, was cancelled or is 0 is ignored.
  virtual void cancel(Id id) = 0;
};

// A delay given in seconds as a timer takes it: whole milliseconds, rounded, with what no
// timer can wait for brought into range first (nothing or less: 0; not a number: 0; beyond a
// thousand years: a thousand years), so the conversion is defined for every double.
std::chrono::milliseconds delay_from_seconds(double seconds);

}  // namespace qmrk
