#pragma once

// The buses of the privacy tests, started before the toolkit: a session bus and a bus that
// takes the system bus's place (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS), each a
// dbus-daemon of the test's own; and on them stand-ins for the desktop's screen saver
// (org.freedesktop.ScreenSaver) and for logind (org.freedesktop.login1), answering what the
// program asks and sending their signals when the test says.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <atomic>
#include <memory>
#include <string>

namespace qmrk::testing {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& name);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// A service on a connection of its own; its calls come in on the toolkit's D-Bus thread.
class StandIn : public QDBusVirtualObject {
 public:
  StandIn(const QString& address, const QString& service, const QString& path);
  ~StandIn() override;
  QString introspect(const QString& /*path*/) const override { return {}; }
  // How many times the program asked for the state.
  int asked() const { return asked_; }

 protected:
  void reply(const QDBusMessage& call, const QVariant& value) const;
  void send_signal(const QString& path, const QString& interface, const QString& name,
                   const QVariantList& arguments) const;

  QDBusConnection connection_;
  std::atomic<int> asked_{0};
};

class ScreenSaverStandIn final : public StandIn {
 public:
  explicit ScreenSaverStandIn(const QString& address);
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  // Sets the state GetActive answers and sends ActiveChanged.
  void set_active(bool active);

 private:
  std::atomic<bool> active_{false};
};

class LogindStandIn final : public StandIn {
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/test";
  LogindStandIn(const QString& address, bool locked);
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  // Sets LockedHint and sends PropertiesChanged, with the value or (value_sent false) naming
  // it among the invalidated properties, as logind may.
  void set_locked(bool locked, bool value_sent = true);

 private:
  std::atomic<bool> locked_;
};

// The two buses of the test process (made by main).
const PrivateBus& session_bus();
const PrivateBus& system_bus();

}  // namespace qmrk::testing
