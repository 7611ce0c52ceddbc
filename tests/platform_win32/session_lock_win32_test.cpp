#include <windows.h>
#include <wtsapi32.h>

#include <memory>
#include <mutex>
#include <vector>

#include "check.h"
#include "message_pump.h"
#include "platform/session_lock.h"

namespace {

using qmrk::platform::SessionLockState;
using qmrk::testing::pump_messages_until;

// What the watch told, from its own thread.
class Told {
 public:
  void add(SessionLockState state) {
    const std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
  }
  std::vector<SessionLockState> states() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SessionLockState> states_;
};

HWND watch_window() { return FindWindowExW(HWND_MESSAGE, nullptr, L"QMRK session lock", nullptr); }

// The system's notifications, as the session sends them to the watch's window.
CHECK_CASE(the_session_notifications_lock_and_unlock) {
  Told told;
  auto watch = qmrk::platform::watch_session_lock([&](SessionLockState state) { told.add(state); });
  REQUIRE(pump_messages_until([&] { return !told.states().empty(); }));
  CHECK(told.states().front().answered);
  CHECK(!told.states().front().locked);
  REQUIRE(pump_messages_until([] { return watch_window() != nullptr; }));

  SendMessageW(watch_window(), WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
  REQUIRE(pump_messages_until([&] { return told.states().back().locked; }));
  // Other notifications of the session change nothing.
  SendMessageW(watch_window(), WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0);
  SendMessageW(watch_window(), WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
  REQUIRE(pump_messages_until([&] { return !told.states().back().locked; }));
  const std::vector<SessionLockState> states = told.states();
  CHECK_EQ(states.size(), std::size_t{3});

  watch.reset();
  CHECK(watch_window() == nullptr);
  CHECK_EQ(told.states().size(), std::size_t{3});
}

}  // namespace

int main() { return check::run_all(); }
