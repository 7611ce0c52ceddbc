#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

#include "capture/status_view.h"

class QAction;

namespace qmrk::ui {

// The picture of the tray icon for what the program does: a grey lens while idle, green
// while it watches, amber with two bars while the watch is paused.
QIcon activity_icon(Activity activity);

// The program's icon in the desktop's tray: its picture shows whether the program watches,
// its tooltip is the status line, and its menu offers the watch's commands, "Show QMRK" and
// "Exit". A click on the icon brings the main window. Commands leave as signals.
class TrayIcon : public QObject, public StatusListener {
  Q_OBJECT
 public:
  // Only where the desktop has a tray; none elsewhere, and then nothing changes.
  static std::unique_ptr<TrayIcon> create_if_available();
  TrayIcon();
  ~TrayIcon() override;

  void show_status(const std::string& line, Activity activity, bool trouble) override;
  // A message from the icon, for notices where the desktop has no notification service.
  void show_message(const QString& summary, const QString& body, bool trouble);

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return menu_; }
  Activity shown_activity() const { return activity_; }

 signals:
  void start_requested();
  void stop_requested();
  void pause_requested();
  void single_shot_requested();
  void open_folder_requested();
  void show_window_requested();
  void exit_requested();

 private:
  QAction* add_entry(const QString& text, const QString& object_name, void (TrayIcon::*signal)());

  QMenu menu_;
  QSystemTrayIcon icon_;
  QAction* start_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* pause_ = nullptr;
  Activity activity_ = Activity::idle;
};

}  // namespace qmrk::ui
