#pragma once

// The desktop the tray and notification tests run on, started before the toolkit: a session
// bus of the test's own (dbus-daemon with our configuration), a real notification server on it
// (dunst) that writes down every notice it shows, and a real tray host (trayer). Each process
// is ended by its id when the session goes.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qmrk::testing {

struct RecordedNotice {
  std::string app_name, summary, body, urgency;
};

class DesktopSession {
 public:
  // Starts the bus and sets DBUS_SESSION_BUS_ADDRESS to it, then the tray host and the
  // notification server; `folder` holds their configuration and logs.
  explicit DesktopSession(const std::filesystem::path& folder);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // The notices dunst has shown so far, in order.
  std::vector<RecordedNotice> notices() const;
  // Ends the notification server (the bus then has none) or starts it again.
  void stop_notification_server();
  void start_notification_server();
  bool notification_server_running() const { return dunst_ != 0; }

 private:
  std::filesystem::path folder_;
  pid_t bus_ = 0;
  pid_t dunst_ = 0;
  pid_t trayer_ = 0;
};

// The one session of the test process (made by main).
DesktopSession& desktop_session();

}  // namespace qmrk::testing
