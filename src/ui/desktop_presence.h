#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "core/timers.h"

namespace qmrk {
class CaptureStatus;
}  // namespace qmrk

namespace qmrk::ui {

class DesktopNotifier;
class MainWindow;
class TrayIcon;

// The program on the desktop beside its window: the tray icon, where the desktop has a tray,
// showing the status and offering the window's commands, and the runs' notices handed to the
// desktop. A command of the tray leaves as the main window's signal for the same command;
// "Show QMRK" brings the window back.
class DesktopPresence {
 public:
  // The status and the window must outlive the presence, or see it retired first.
  DesktopPresence(CaptureStatus& status, MainWindow& window);
  ~DesktopPresence();

  // The tray icon until retired, where the desktop has a tray; none otherwise.
  TrayIcon* tray() const { return tray_.get(); }
  DesktopNotifier& notifier() const { return *notifier_; }
  // Without a tray yet (at login its host may start after the program): asks again every
  // second for up to `patience`, and once there is one, puts the icon up in it and runs
  // `arrived`. The timers must outlive the presence, or see it retired first.
  void wait_for_tray(Timers& timers, std::chrono::milliseconds patience,
                     std::function<void()> arrived);
  // The window is going: the icon goes with it. Call once the status has no listeners any
  // more; notices still reach the desktop, without the tray.
  void retire();

 private:
  // The icon shows the status and offers the window's commands.
  void connect_tray();
  void ask_for_tray_later(std::chrono::milliseconds patience, std::function<void()> arrived);

  CaptureStatus& status_;
  MainWindow& window_;
  Timers* timers_ = nullptr;
  Timers::Id next_ask_ = 0;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<DesktopNotifier> notifier_;
};

}  // namespace qmrk::ui
