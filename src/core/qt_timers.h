#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "core/timers.h"

class QTimer;

namespace qmrk {

// Timers on Qt's event loop.
class QtTimers final : public Timers {
 public:
  QtTimers();
  ~QtTimers() override;
  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(Id id) override;

 private:
  QObject owner_;
  std::map<Id, QTimer*> pending_;
  Id next_id_ = 1;
};

}  // namespace qmrk
