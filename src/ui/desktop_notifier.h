#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <vector>

#include "capture/status_view.h"

class QDBusPendingCallWatcher;

namespace qmrk::ui {

class TrayIcon;

// Hands notices to the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Where there is none, or it refuses, the tray icon shows the notice instead;
// without a tray it stays a printed line. Each saved file's notice replaces the one before,
// so a busy watch leaves one on the screen; a failure is critical, and stays until dismissed.
class DesktopNotifier final : public QObject, public Notices {
  Q_OBJECT
 public:
  // tray may be null; it must outlive the notifier or be replaced with set_tray.
  explicit DesktopNotifier(TrayIcon* tray);
  // Waits for the notices still on their way, each at most a moment.
  ~DesktopNotifier() override;

  void notify(const Notice& notice) override;
  void set_tray(TrayIcon* tray) { tray_ = tray; }
  // Notices the service has answered, and those it has not yet.
  int delivered() const { return delivered_; }
  int waiting() const;

 signals:
  // A notice the service took (its id), or one that went to the tray or nowhere instead.
  void notice_delivered(unsigned id);
  void notice_fell_back(const QString& reason);

 private:
  void fall_back(const Notice& notice, const QString& reason);
  void ask_capabilities();

  TrayIcon* tray_;
  // Whether the service reads the body as markup, once it has said; until then it is taken to.
  std::optional<bool> body_markup_;
  unsigned last_capture_id_ = 0;
  int delivered_ = 0;
  std::vector<QPointer<QDBusPendingCallWatcher>> pending_;
};

}  // namespace qmrk::ui
