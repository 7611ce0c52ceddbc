/*
 * Forwards timers to another Timers and remembers the ids still pending, so that cancel_all stops
 * just those.
 */
#include "core/timer_scope.h"

#include <memory>
#include <utility>

namespace qmrk {

TimerScope::Id TimerScope::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  // The id is known only once start returns, so the callback reads it through this shared cell.
  auto own_id = std::make_shared<Id>(0);
  const Id id = timers_.start(delay, [this, own_id, fn = std::move(fn)] {
    pending_.erase(*own_id);
    fn();
  });
  *own_id = id;
  pending_.insert(id);
  return id;
}

void TimerScope::cancel(Id id) {
  if (pending_.erase(id) > 0) timers_.cancel(id);
}

void TimerScope::cancel_all() {
  for (const Id id : pending_) timers_.cancel(id);
  pending_.clear();
}

}  // namespace qmrk
