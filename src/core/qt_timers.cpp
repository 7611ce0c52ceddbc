#include "core/qt_timers.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace qmrk {

namespace {
// QTimer counts in an int of milliseconds (about 24.8 days); longer delays run in legs.
constexpr std::chrono::milliseconds kLongestLeg{std::numeric_limits<int>::max()};
}  // namespace

QtTimers::QtTimers() = default;
QtTimers::~QtTimers() = default;  // owner_ deletes the pending QTimers

Timers::Id QtTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  const Id id = next_id_++;
  auto* timer = new QTimer(&owner_);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  const auto due = std::chrono::steady_clock::now() + delay;
  const bool in_legs = delay > kLongestLeg;
  QObject::connect(timer, &QTimer::timeout, &owner_,
                   [this, id, timer, due, in_legs, fn = std::move(fn)]() {
                     const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                         due - std::chrono::steady_clock::now());
                     if (in_legs && left.count() > 0) {
                       timer->start(std::min(left, kLongestLeg));
                       return;
                     }
                     pending_.erase(id);
                     timer->deleteLater();
                     fn();
                   });
  pending_[id] = timer;
  timer->start(std::clamp(delay, std::chrono::milliseconds(0), kLongestLeg));
  return id;
}

void QtTimers::cancel(Id id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  found->second->stop();
  found->second->deleteLater();
  pending_.erase(found);
}

}  // namespace qmrk
