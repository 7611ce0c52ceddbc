#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace qmrk::testing {

// Counts the events reaching an object (a widget) that `counts` picks. They are counted just
// before the object handles them, so a test that waits in the event loop for the count to go
// up knows the handler has run.
class EventCounter : public QObject {
 public:
  EventCounter(QObject* object, std::function<bool(const QEvent&)> counts)
      : counts_(std::move(counts)) {
    object->installEventFilter(this);
  }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (counts_(*event)) ++count_;
    return false;
  }

 private:
  std::function<bool(const QEvent&)> counts_;
  int count_ = 0;
};

}  // namespace qmrk::testing
