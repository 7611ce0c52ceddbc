#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <functional>

namespace qmrk::testing {

// Waits with the event loop running until done() holds or the time is up.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Windows closed on the way are deleted later: let that happen too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace qmrk::testing
