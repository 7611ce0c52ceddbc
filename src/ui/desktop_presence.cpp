#include "ui/desktop_presence.h"

#include <QSystemTrayIcon>
#include <optional>
#include <utility>

#include "capture/capture_status.h"
#include "core/log.h"
#include "ui/desktop_notifier.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace qmrk::ui {

namespace {
constexpr std::chrono::milliseconds kAskEvery(1000);
}  // namespace

DesktopPresence::DesktopPresence(CaptureStatus& status, MainWindow& window)
    : status_(status),
      window_(window),
      tray_(TrayIcon::create_if_available()),
      notifier_(std::make_unique<DesktopNotifier>(tray_.get())) {
  status.set_notices(notifier_.get());
  if (tray_) connect_tray();
}

DesktopPresence::~DesktopPresence() {
  if (timers_ != nullptr) timers_->cancel(next_ask_);
}

void DesktopPresence::connect_tray() {
  status_.add_listener(*tray_);
  TrayIcon* tray = tray_.get();
  MainWindow& window = window_;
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

void DesktopPresence::wait_for_tray(Timers& timers, std::chrono::milliseconds patience,
                                    std::function<void()> arrived) {
  if (tray_) return;
  timers_ = &timers;
  timers_->cancel(next_ask_);
  ask_for_tray_later(patience, std::move(arrived));
}

void DesktopPresence::ask_for_tray_later(std::chrono::milliseconds patience,
                                         std::function<void()> arrived) {
  if (patience < kAskEvery) {
    next_ask_ = 0;
    print_line("No system tray came up: the window stays minimised");
    return;
  }
  next_ask_ = timers_->start(kAskEvery, [this, patience, arrived = std::move(arrived)] {
    next_ask_ = 0;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      ask_for_tray_later(patience - kAskEvery, arrived);
      return;
    }
    print_line("The desktop's tray came up: the program shows its tray icon");
    tray_ = std::make_unique<TrayIcon>();
    notifier_->set_tray(tray_.get());
    connect_tray();
    arrived();
  });
}

void DesktopPresence::retire() {
  if (timers_ != nullptr) timers_->cancel(next_ask_);
  next_ask_ = 0;
  notifier_->set_tray(nullptr);
  tray_.reset();
}

}  // namespace qmrk::ui
