#include "e2e_privacy/privacy_buses.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>
#include <stdexcept>

namespace qmrk::testing {

namespace {

const PrivateBus* the_session_bus = nullptr;
const PrivateBus* the_system_bus = nullptr;

}  // namespace

PrivateBus::PrivateBus(const std::string& name) {
  daemon_.setProcessChannelMode(QProcess::SeparateChannels);
  daemon_.start("dbus-daemon", {"--config-file=" QMRK_DESKTOP_DIR "/session-bus.conf", "--nofork",
                                "--print-address=1"});
  if (!daemon_.waitForStarted()) throw std::runtime_error("cannot start the " + name + " bus");
  while (!daemon_.canReadLine()) {
    if (!daemon_.waitForReadyRead(60000)) {
      throw std::runtime_error("the " + name + " bus printed no address");
    }
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (name == "session") the_session_bus = this;
  if (name == "system") the_system_bus = this;
}

PrivateBus::~PrivateBus() {
  if (the_session_bus == this) the_session_bus = nullptr;
  if (the_system_bus == this) the_system_bus = nullptr;
  daemon_.terminate();
  daemon_.waitForFinished();
}

const PrivateBus& session_bus() {
  if (the_session_bus == nullptr) throw std::logic_error("no session bus");
  return *the_session_bus;
}

const PrivateBus& system_bus() {
  if (the_system_bus == nullptr) throw std::logic_error("no system bus");
  return *the_system_bus;
}

StandIn::StandIn(const QString& address, const QString& service, const QString& path)
    : connection_(QDBusConnection::connectToBus(address, service)) {
  if (!connection_.isConnected() || !connection_.registerService(service) ||
      !connection_.registerVirtualObject(path, this, QDBusConnection::SubPath)) {
    throw std::runtime_error("cannot offer " + service.toStdString() + " on the test's bus");
  }
}

StandIn::~StandIn() {
  const QString name = connection_.name();
  connection_ = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(name);
}

void StandIn::reply(const QDBusMessage& call, const QVariant& value) const {
  connection_.send(call.createReply(value));
}

void StandIn::send_signal(const QString& path, const QString& interface, const QString& name,
                          const QVariantList& arguments) const {
  QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
  signal.setArguments(arguments);
  connection_.send(signal);
}

ScreenSaverStandIn::ScreenSaverStandIn(const QString& address)
    : StandIn(address, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver") {}

bool ScreenSaverStandIn::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.member() != "GetActive") return false;
  reply(message, bool(active_));
  ++asked_;
  return true;
}

void ScreenSaverStandIn::set_active(bool active) {
  active_ = active;
  send_signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
              {active});
}

LogindStandIn::LogindStandIn(const QString& address, bool locked)
    : StandIn(address, "org.freedesktop.login1", "/org/freedesktop/login1"), locked_(locked) {}

bool LogindStandIn::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.member() == "GetSession" || message.member() == "GetSessionByPID") {
    reply(message, QVariant::fromValue(QDBusObjectPath(kSessionPath)));
    return true;
  }
  const QVariantList arguments = message.arguments();
  if (message.path() == kSessionPath && message.member() == "Get" && arguments.size() == 2 &&
      arguments[0].toString() == "org.freedesktop.login1.Session" &&
      arguments[1].toString() == "LockedHint") {
    reply(message, QVariant::fromValue(QDBusVariant(bool(locked_))));
    ++asked_;
    return true;
  }
  return false;
}

void LogindStandIn::set_locked(bool locked, bool value_sent) {
  locked_ = locked;
  QVariantMap changed;
  QStringList invalidated;
  if (value_sent) {
    changed.insert("LockedHint", locked);
  } else {
    invalidated << "LockedHint";
  }
  send_signal(kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
              {QString("org.freedesktop.login1.Session"), changed, invalidated});
}

}  // namespace qmrk::testing
