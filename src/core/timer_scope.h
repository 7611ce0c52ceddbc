#pragma once

#include <set>

#include "core/timers.h"

namespace qmrk {

// Timers whose pending calls can all be cancelled at once, and are at the latest when the
// scope goes: for work that needs something which may go first, such as the main window.
class TimerScope final : public Timers {
 public:
  explicit TimerScope(Timers& timers) : timers_(timers) {}
  ~TimerScope() override { cancel_all(); }
  TimerScope(const TimerScope&) = delete;
  TimerScope& operator=(const TimerScope&) = delete;

  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(Id id) override;
  void cancel_all();

 private:
  Timers& timers_;
  std::set<Id> pending_;
};

}  // namespace qmrk
