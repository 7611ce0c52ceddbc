#include "support/manual_time.h"

#include <algorithm>

namespace qmrk::testing {

Timers::Id ManualTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  const Id id = next_id_++;
  pending_[id] = Pending{clock_.monotonic_now() + delay, std::move(fn)};
  return id;
}

void ManualTimers::cancel(Id id) { pending_.erase(id); }

void ManualTimers::advance(std::chrono::milliseconds by) {
  const auto target = clock_.monotonic_now() + by;
  for (;;) {
    auto next =
        std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
          return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
        });
    if (next == pending_.end() || next->second.due > target) break;
    const auto due = next->second.due;
    std::function<void()> fn = std::move(next->second.fn);
    pending_.erase(next);
    if (due > clock_.monotonic_now()) {
      clock_.advance(
          std::chrono::duration_cast<std::chrono::milliseconds>(due - clock_.monotonic_now()));
    }
    fn();
    if (after_each_) after_each_();
  }
  if (target > clock_.monotonic_now()) {
    clock_.advance(
        std::chrono::duration_cast<std::chrono::milliseconds>(target - clock_.monotonic_now()));
  }
}

}  // namespace qmrk::testing
