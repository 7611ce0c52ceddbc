#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "core/timers.h"

class QTimer;

namespace qmrk {

// Timers on Qt's event loop. A QTimer that has fired or was cancelled waits for the next
// start: the capture loop starts one every tick, and a QTimer made and deleted each time
// costs more than the tick's own work on a still screen.
class QtTimers final : public Timers {
 public:
  QtTimers();
  ~QtTimers() override;
  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(Id id) override;

 private:
  struct Pending {
    Id id;
    std::chrono::steady_clock::time_point due;
    bool in_legs;
    std::function<void()> fn;
  };
  QTimer* idle_timer();
  void fired(QTimer* timer);

  QObject owner_;  // parent of every QTimer
  std::map<QTimer*, Pending> pending_;
  std::map<Id, QTimer*> timers_;
  std::vector<QTimer*> idle_;
  Id next_id_ = 1;
};

}  // namespace qmrk
