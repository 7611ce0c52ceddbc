#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <functional>

namespace qmrk::testing {

// How long a test waits for an event before it gives up. Waits end as soon as their event has
// come, so this costs nothing on a fast machine; it only has to outlast the slowest one (two
// busy cores, a sanitizer build, eight virtual displays at once).
inline constexpr std::chrono::milliseconds kEventPatience = std::chrono::seconds(60);

// Waits with the event loop running until done() holds or the time is up.
inline bool wait_until(const std::function<bool()>& done,
                       int timeout_ms = static_cast<int>(kEventPatience.count())) {
  QElapsedTimer timer;
  timer.start();
  // Sleeps in the event loop between looks, so the wait leaves the cores to the program and
  // the display; the tick wakes it for what no event announces (a file, another process).
  QTimer tick;
  tick.start(10);
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Windows closed on the way are deleted later: let that happen too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace qmrk::testing
