// The program's window as assistive tools read it: the accessibility tree over AT-SPI, walked
// the way a screen reader walks it, from the registry of a session of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <string>
#include <vector>

#include "support/program_copy.h"

namespace qmrk::testing {
namespace {

// One object of the tree: its role ("push button", "label", ...) and its name.
struct AccessibleObject {
  std::string role;
  std::string name;
  bool operator==(const AccessibleObject&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AccessibleObject& object) {
  return out << object.role << " \"" << object.name << "\"";
}

// A session bus of its own with the accessibility bus on it, as a desktop session with a
// screen reader has. Both processes are ended by their ids when it goes.
class AccessibilitySession {
 public:
  AccessibilitySession() {
    bus_.setProcessChannelMode(QProcess::SeparateChannels);
    bus_.start("dbus-daemon", {"--config-file=" QMRK_SESSION_BUS_CONFIG, "--nofork",
                               "--address=unix:tmpdir=/tmp", "--print-address=1"});
    if (!bus_.waitForStarted() ||
        !poll_until([this] { return bus_.canReadLine() || !bus_.waitForReadyRead(20); })) {
      return;
    }
    session_address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QStringList environment = QProcess::systemEnvironment();
    environment << "DBUS_SESSION_BUS_ADDRESS=" + session_address_;
    launcher_.setEnvironment(environment);
    launcher_.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
    launcher_.waitForStarted();
  }
  ~AccessibilitySession() {
    for (QProcess* process : {&launcher_, &bus_}) {
      process->terminate();
      process->waitForFinished();
    }
  }
  AccessibilitySession(const AccessibilitySession&) = delete;
  AccessibilitySession& operator=(const AccessibilitySession&) = delete;

  const QString& session_address() const { return session_address_; }

  // The accessibility bus's address, once the launcher has taken its name on the session bus.
  QString accessibility_address() {
    QDBusConnection session = QDBusConnection::connectToBus(session_address_, "qmrk-session");
    QString address;
    poll_until([&] {
      const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
          "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
      if (reply.type() != QDBusMessage::ReplyMessage) return false;
      address = reply.arguments().value(0).toString();
      return !address.isEmpty();
    });
    return address;
  }

 private:
  QProcess bus_;
  QProcess launcher_;
  QString session_address_;
};

// Reads the tree of every application the registry knows.
class AccessibilityTree {
 public:
  explicit AccessibilityTree(const QString& address)
      : bus_(QDBusConnection::connectToBus(address, "qmrk-a11y")) {}

  std::vector<AccessibleObject> objects() {
    std::vector<AccessibleObject> found;
    for (const Node& application : children(
             {"org.a11y.atspi.Registry", QDBusObjectPath("/org/a11y/atspi/accessible/root")})) {
      walk(application, 0, found);
    }
    return found;
  }

 private:
  struct Node {
    QString service;
    QDBusObjectPath path;
  };
  // Deeper than the window's nesting of widgets.
  static constexpr int kDeepest = 40;

  QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(node.service, node.path.path(), interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, 5000);
  }

  std::vector<Node> children(const Node& node) {
    std::vector<Node> nodes;
    const QDBusMessage reply = call(node, "org.a11y.atspi.Accessible", "GetChildren");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nodes;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      Node child;
      list.beginStructure();
      list >> child.service >> child.path;
      list.endStructure();
      nodes.push_back(child);
    }
    list.endArray();
    return nodes;
  }

  void walk(const Node& node, int depth, std::vector<AccessibleObject>& found) {
    const QDBusMessage role = call(node, "org.a11y.atspi.Accessible", "GetRoleName");
    const QDBusMessage name =
        call(node, "org.freedesktop.DBus.Properties", "Get", {"org.a11y.atspi.Accessible", "Name"});
    if (role.type() == QDBusMessage::ReplyMessage && name.type() == QDBusMessage::ReplyMessage) {
      found.push_back(
          {role.arguments().value(0).toString().toStdString(),
           name.arguments().value(0).value<QDBusVariant>().variant().toString().toStdString()});
    }
    if (depth >= kDeepest) return;
    for (const Node& child : children(node)) walk(child, depth + 1, found);
  }

  QDBusConnection bus_;
};

bool contains(const std::vector<AccessibleObject>& objects, const AccessibleObject& object) {
  return std::find(objects.begin(), objects.end(), object) != objects.end();
}

TEST(Accessibility, TheStatusLineIsReadLikeEveryOtherControl) {
  AccessibilitySession session;
  ASSERT_FALSE(session.session_address().isEmpty()) << "the session bus did not start";
  const QString address = session.accessibility_address();
  ASSERT_FALSE(address.isEmpty()) << "the accessibility bus did not start";

  ProgramCopy program("access");
  // What a desktop with a screen reader running tells the toolkit; on this bare session no
  // settings service can say so.
  program.start({"DBUS_SESSION_BUS_ADDRESS=" + session.session_address(),
                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
  ASSERT_TRUE(program.wait_for_line("=== Initialization complete ==="));

  AccessibilityTree tree(address);
  const std::vector<AccessibleObject> expected = {
      {"label", "Idle"},  // the status line
      {"push button", "Start"}, {"check box", "Ctrl"},
      {"label", "Captures: 0"}, {"label", "Current Shortcut: Ctrl+Alt+Shift+C"},
  };
  std::vector<AccessibleObject> objects;
  // The toolkit hands the registry its tree while the window comes up.
  const bool all_there = poll_until([&] {
    objects = tree.objects();
    return std::all_of(expected.begin(), expected.end(),
                       [&](const AccessibleObject& object) { return contains(objects, object); });
  });
  if (!all_there) {
    std::string read;
    for (const AccessibleObject& object : objects) {
      read += "  " + object.role + " \"" + object.name + "\"\n";
    }
    for (const AccessibleObject& object : expected) {
      EXPECT_TRUE(contains(objects, object)) << object << " is not in the tree, which holds:\n"
                                             << read;
    }
  }
}

}  // namespace
}  // namespace qmrk::testing
