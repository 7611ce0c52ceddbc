/*
 * Runs one-shot callbacks on reusable Qt timers. start takes a timer from idle_, or makes one, and
 * enters it in both pending_ (by timer) and timers_ (by id); fired and cancel remove the two
 * entries together and return the timer to idle_.
 */
#include "core/qt_timers.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

namespace qmrk {

namespace {
// QTimer counts in an int of milliseconds (about 24.8 days); longer delays run in legs.
constexpr std::chrono::milliseconds kLongestLeg{std::numeric_limits<int>::max()};
}  // namespace

QtTimers::QtTimers() = default;
QtTimers::~QtTimers() = default;  // owner_ deletes the QTimers

QTimer* QtTimers::idle_timer() {
  if (!idle_.empty()) {
    QTimer* const timer = idle_.back();
    idle_.pop_back();
    return timer;
  }
  auto* timer = new QTimer(&owner_);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, &owner_, [this, timer] { fired(timer); });
  return timer;
}

Timers::Id QtTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  const Id id = next_id_++;
  QTimer* const timer = idle_timer();
  pending_[timer] =
      Pending{id, std::chrono::steady_clock::now() + delay, delay > kLongestLeg, std::move(fn)};
  timers_[id] = timer;
  // A negative delay starts at 0, and a long one starts with a full leg: 30 days runs for about
  // 24.8, then fired starts the remaining 5.2.
  timer->start(std::clamp(delay, std::chrono::milliseconds(0), kLongestLeg));
  return id;
}

void QtTimers::fired(QTimer* timer) {
  const auto found = pending_.find(timer);
  if (found == pending_.end()) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      found->second.due - std::chrono::steady_clock::now());
  // Only delays split into legs are checked against due; a short one that fires slightly early
  // still runs at once.
  if (found->second.in_legs && left.count() > 0) {
    timer->start(std::min(left, kLongestLeg));
    return;
  }
  // Freed before the call: a timer it starts may be this very one.
  const std::function<void()> fn = std::move(found->second.fn);
  timers_.erase(found->second.id);
  pending_.erase(found);
  idle_.push_back(timer);
  fn();
}

void QtTimers::cancel(Id id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  QTimer* const timer = found->second;
  timer->stop();
  timers_.erase(found);
  pending_.erase(timer);
  idle_.push_back(timer);
}

}  // namespace qmrk
