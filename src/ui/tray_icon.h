#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/status_view.h"

class QAction;
class QActionGroup;

namespace qmrk::ui {

// The picture of the tray icon for what the program does: a grey lens while idle, green
// while it watches, amber with two bars while the watch is paused.
QIcon activity_icon(Activity activity);

// The program's icon in the desktop's tray: its picture shows whether the program watches,
// its tooltip is the status line, and its menu offers the watch's commands, a watch with each
// profile ("Start with Profile"), "Show QMRK" and "Exit". A click on the icon brings the main
// window. Commands leave as signals.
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
  // The profiles "Start with Profile" offers, in order, with the one being watched checked
  // (none: no watch runs).
  void set_profiles(const std::vector<std::string>& names,
                    const std::optional<std::string>& watched);

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return menu_; }
  QMenu& profiles_menu() { return profiles_menu_; }
  Activity shown_activity() const { return activity_; }

 signals:
  void start_requested();
  void stop_requested();
  void pause_requested();
  void single_shot_requested();
  void open_folder_requested();
  void show_window_requested();
  void exit_requested();
  void profile_start_requested(const std::string& profile);
  // The menu is about to open: what it offers is brought up to date.
  void menu_opening();

 private:
  QAction* add_entry(const QString& text, const QString& object_name, void (TrayIcon::*signal)());

  QMenu menu_;
  QMenu profiles_menu_;
  QActionGroup* profile_group_ = nullptr;
  QSystemTrayIcon icon_;
  QAction* start_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* pause_ = nullptr;
  Activity activity_ = Activity::idle;
};

}  // namespace qmrk::ui
