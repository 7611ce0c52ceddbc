#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "support/event_counter.h"
#include "support/event_wait.h"

namespace qmrk::testing {

// Minimises the window and waits until Qt has heard from the window manager that it is. Qt
// takes the window as minimised as soon as it asks; the window manager's answer comes a moment
// later, and an answer that comes after the window was shown again minimises it once more.
inline void minimise_and_wait(QWidget& window) {
  QWindow* handle = window.windowHandle();
  ASSERT_NE(handle, nullptr) << "the window was never shown";
  // The window system's reports of a new state reach the window as spontaneous events, with
  // the reported state already in place.
  EventCounter minimised(handle, [handle](const QEvent& event) {
    return event.type() == QEvent::WindowStateChange && event.spontaneous() &&
           handle->windowStates().testFlag(Qt::WindowMinimized);
  });
  window.showMinimized();
  ASSERT_TRUE(wait_until([&] { return minimised.count() > 0; }))
      << "the window manager never minimised the window";
}

}  // namespace qmrk::testing
