/*
 * Creates the tray icon and the notifier, hands both to the capture status, and passes the icon's
 * signals on as the window's own. The notifier keeps a bare pointer to the icon, so the icon is
 * made first and the notifier lets go of it before it is destroyed.
 */
#include "ui/desktop_presence.h"

#include <optional>

#include "capture/capture_status.h"
#include "ui/desktop_notifier.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace qmrk::ui {

DesktopPresence::DesktopPresence(CaptureStatus& status, MainWindow& window)
    : tray_(TrayIcon::create_if_available()),
      notifier_(std::make_unique<DesktopNotifier>(tray_.get())) {
  // Comes before the early return, so that notices go out on a desktop without a tray as well.
  status.set_notices(notifier_.get());
  if (!tray_) return;
  status.add_listener(*tray_);
  TrayIcon* tray = tray_.get();
  QObject::connect(tray, &TrayIcon::start_requested, &window, &MainWindow::start_capture_requested);
  QObject::connect(tray, &TrayIcon::stop_requested, &window, &MainWindow::stop_capture_requested);
  QObject::connect(tray, &TrayIcon::pause_requested, &window, &MainWindow::pause_requested);
  QObject::connect(tray, &TrayIcon::single_shot_requested, &window,
                   &MainWindow::single_shot_requested);
  QObject::connect(tray, &TrayIcon::open_folder_requested, &window,
                   &MainWindow::open_folder_requested);
  // Queued: closing destroys the icon, which must first be done with the click.
  QObject::connect(tray, &TrayIcon::exit_requested, &window, &MainWindow::close_requested,
                   Qt::QueuedConnection);
  QObject::connect(tray, &TrayIcon::show_window_requested, &window,
                   [&window] { window.restore_main_window(std::nullopt); });
}

DesktopPresence::~DesktopPresence() = default;

void DesktopPresence::retire() {
  // Cleared before the reset, or the notifier would keep a dangling pointer.
  notifier_->set_tray(nullptr);
  tray_.reset();
}

}  // namespace qmrk::ui
