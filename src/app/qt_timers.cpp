/*
 * Runs one-shot callbacks on the Qt event loop: start hands out an id, and pending_ holds its
 * timer until it fires or cancel drops it.
 */
#include "app/qt_timers.h"

#include <QTimer>

namespace qmrk {

QtTimers::QtTimers() = default;
QtTimers::~QtTimers() = default;  // owner_ deletes the pending QTimers

Timers::Id QtTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  const Id id = next_id_++;
  auto* timer = new QTimer(&owner_);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &owner_, [this, id, timer, fn = std::move(fn)]() {
    // Forgotten before fn runs, so cancelling this id from inside fn finds nothing.
    pending_.erase(id);
    timer->deleteLater();
    fn();
  });
  pending_[id] = timer;
  timer->start(delay);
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
