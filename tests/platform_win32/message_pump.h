#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace qmrk::testing {

// How long a check waits for what it asked of the system; it ends as soon as that has come.
inline constexpr std::chrono::seconds kMessagePatience{60};

// Handles this thread's window messages until done() holds; false when the patience ran out.
// Between looks it waits for the next message to arrive, and wakes every 10 ms as well for what
// no message to this thread announces (the screen as another process drew it).
inline bool pump_messages_until(const std::function<bool()>& done,
                                std::chrono::milliseconds patience = kMessagePatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace qmrk::testing
