#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace qmrk::testing {

// Waits with the event loop running until done() holds or the time is up: the window
// manager answers in its own time.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace qmrk::testing
