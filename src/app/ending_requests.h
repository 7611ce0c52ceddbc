#pragma once

#include <QMetaObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

namespace qmrk {

// The system asking the program to end: a termination signal (SIGTERM, SIGINT, SIGHUP) makes
// it close as its window's close does, saving first; the desktop's session end (logout,
// shutdown) makes it save at once, since the session may still end without another word.
class EndingRequests {
 public:
  // close_now(why) closes the program; save_now() saves what closing saves.
  EndingRequests(std::function<void(const std::string& why)> close_now,
                 std::function<void()> save_now);
  ~EndingRequests();
  EndingRequests(const EndingRequests&) = delete;
  EndingRequests& operator=(const EndingRequests&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> signals_;
  QMetaObject::Connection session_end_;
};

}  // namespace qmrk
