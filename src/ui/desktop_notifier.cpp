/*
 * Sends notices to the desktop's notification service over the session bus without blocking, and
 * falls back to the tray or a printed line when there is no bus or the call fails. The constructor
 * asks once whether the service reads markup in bodies. Each call is kept as a watcher in
 * pending_, which waiting() counts and the destructor waits for; the outcome of a notice sent on
 * the bus arrives later, through a signal.
 */
#include "ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>

#include "core/log.h"
#include "ui/tray_icon.h"

namespace qmrk::ui {

namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";
const QString kInterface = "org.freedesktop.Notifications";
// A service that does not answer within this time is taken to be absent.
constexpr int kCallTimeoutMs = 2000;

// The urgencies of the notification specification.
constexpr unsigned char kLow = 0;
constexpr unsigned char kNormal = 1;
constexpr unsigned char kCritical = 2;

unsigned char urgency_of(Notice::Kind kind) {
  switch (kind) {
    case Notice::Kind::trouble:
      return kCritical;
    case Notice::Kind::capture:
      return kLow;
    case Notice::Kind::run_ended:
      break;
  }
  return kNormal;
}

}  // namespace

DesktopNotifier::DesktopNotifier(TrayIcon* tray) : tray_(tray) { ask_capabilities(); }

DesktopNotifier::~DesktopNotifier() {
  for (const QPointer<QDBusPendingCallWatcher>& watcher : pending_) {
    // Lets calls still under way finish before the object goes; the call timeout bounds the wait.
    if (watcher) watcher->waitForFinished();
  }
}

int DesktopNotifier::waiting() const {
  return static_cast<int>(std::count_if(pending_.begin(), pending_.end(), [](const auto& watcher) {
    // A finished watcher lives on until its deferred deletion, so being non-null does not mean it
    // is still waiting.
    return watcher && !watcher->isFinished();
  }));
}

void DesktopNotifier::ask_capabilities() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallTimeoutMs), this);
  pending_.emplace_back(watcher);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QStringList> reply = *w;
    // An error leaves body_markup_ alone, and while it is unset notify() escapes the body.
    if (!reply.isError()) body_markup_ = reply.value().contains("body-markup");
    w->deleteLater();
  });
}

void DesktopNotifier::notify(const Notice& notice) {
  // Watchers delete themselves after their reply; dropping the null entries keeps the list from
  // growing with every notice.
  std::erase_if(pending_, [](const auto& watcher) { return !watcher; });
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    fall_back(notice, "there is no session bus");
    return;
  }
  const bool capture = notice.kind == Notice::Kind::capture;
  QString body = QString::fromStdString(notice.body);
  // File names and error texts are not markup: a service that reads markup sees them escaped.
  if (body_markup_.value_or(true)) body = body.toHtmlEscaped();
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  QVariantMap hints;
  // The urgency hint has to travel as a byte, hence the unsigned char constants.
  hints.insert("urgency", QVariant::fromValue(urgency_of(notice.kind)));
  // The second argument is the id of the notification to replace: a capture takes the place of the
  // last one, and 0 opens a new one. The final -1 leaves the display time to the service.
  message << QString("QMRK") << (capture ? last_capture_id_ : 0u) << QString()
          << QString::fromStdString(notice.summary) << body << QStringList() << hints
          << static_cast<int>(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), this);
  pending_.emplace_back(watcher);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notice, capture](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<unsigned> reply = *w;
            w->deleteLater();
            if (reply.isError()) {
              fall_back(notice, reply.error().message());
              return;
            }
            // Other kinds leave the id alone, so the next capture does not replace a trouble
            // notice.
            if (capture) last_capture_id_ = reply.value();
            ++delivered_;
            emit notice_delivered(reply.value());
          });
}

void DesktopNotifier::fall_back(const Notice& notice, const QString& reason) {
  if (tray_ != nullptr) {
    print_line("No notification service (" + reason.toStdString() + "): the tray shows it");
    tray_->show_message(QString::fromStdString(notice.summary), QString::fromStdString(notice.body),
                        notice.kind == Notice::Kind::trouble);
  } else {
    print_line("No notification service (" + reason.toStdString() +
               ") and no tray: the notice was only printed");
  }
  // Emitted with or without a tray; when there is no bus, this happens before notify() returns.
  emit notice_fell_back(reason);
}

}  // namespace qmrk::ui
