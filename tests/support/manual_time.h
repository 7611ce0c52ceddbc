#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "core/clock.h"
#include "core/timers.h"

namespace qmrk::testing {

// A clock that moves only when a test says so.
class ManualClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() const override { return now_; }
  std::tm local_time() const override { return local_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }
  void set_local_time(const std::tm& local) { local_ = local; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::tm local_{0, 5, 14, 2, 2, 125, 0, 0, 0, 0, nullptr};  // 2025-03-02 14:05:00
};

// Timers that fire when the manual clock is advanced past their due time, in due order.
class ManualTimers final : public Timers {
 public:
  explicit ManualTimers(ManualClock& clock) : clock_(clock) {}
  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(Id id) override;
  // Moves the clock forward by `by`, firing every timer that falls due on the way, each
  // with the clock standing at its due time.
  void advance(std::chrono::milliseconds by);
  std::size_t pending() const { return pending_.size(); }
  // Runs after every timer fired: what a test waits for before the clock moves on (the end
  // of work a timer started on another thread).
  void set_after_each(std::function<void()> settle) { after_each_ = std::move(settle); }

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::function<void()> fn;
  };
  ManualClock& clock_;
  std::map<Id, Pending> pending_;
  Id next_id_ = 1;
  std::function<void()> after_each_;
};

}  // namespace qmrk::testing
