// The tray icon in a real tray host and the notices in a real notification server, on a
// session bus of the test's own: the program object driven through its buttons and the
// tray's menu, with real grabs of a window the test paints and the timers moved by the test.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <fstream>

#include "e2e_desktop/desktop_session.h"
#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "support/window_state.h"
#include "ui/desktop_notifier.h"
#include "ui/tray_icon.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

void move_pointer_to(QPoint global) {
  xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
  ASSERT_TRUE(wait_until([&] { return QCursor::pos() == global; }));
}

bool notification_service_on_bus() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(
      "org.freedesktop.Notifications");
}

QImage picture_of(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

class Desktop : public CaptureRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray host never took the tray";
    ASSERT_TRUE(wait_until(notification_service_on_bus))
        << "the notification server never came on the bus";
    first_notice_ = desktop_session().notices().size();
    CaptureRun::SetUp();
  }

  ui::TrayIcon& tray() { return *app_->tray(); }
  // The notices dunst showed since the test began.
  std::vector<RecordedNotice> notices() const {
    const std::vector<RecordedNotice> all = desktop_session().notices();
    return {all.begin() + static_cast<std::ptrdiff_t>(first_notice_), all.end()};
  }
  bool shown_notices(std::size_t count) {
    return wait_until([&] { return notices().size() >= count; });
  }
  // Opens the tray icon's menu with a right click on the icon, as a user does.
  void open_tray_menu() {
    ASSERT_TRUE(wait_until([&] { return !tray().icon().geometry().isEmpty(); }))
        << "the icon never reached the tray";
    move_pointer_to(tray().icon().geometry().center());
    xdotool({"click", "3"});
    ASSERT_TRUE(wait_until([&] { return tray().menu().isVisible(); }));
  }
  void click_tray_entry(const char* object_name) {
    QAction* entry = control<QAction>(tray().menu(), object_name);
    const QPoint centre = tray().menu().mapToGlobal(tray().menu().actionGeometry(entry).center());
    move_pointer_to(centre);
    ASSERT_TRUE(wait_until([&] { return tray().menu().activeAction() == entry; }));
    xdotool({"click", "1"});
    // Exit takes the icon away with its menu.
    ASSERT_TRUE(wait_until([&] { return app_->tray() == nullptr || !tray().menu().isVisible(); }));
  }

  std::size_t first_notice_ = 0;
};

TEST_F(Desktop, TheTrayIconShowsTheWatchAndItsMenuRunsIt) {
  ASSERT_NE(app_->tray(), nullptr);
  EXPECT_EQ(tray().icon().toolTip(), "Idle");
  EXPECT_EQ(picture_of(tray().icon().icon()), picture_of(ui::activity_icon(Activity::idle)));
  prepare_capture("0");
  change_colour();

  open_tray_menu();
  keep_screen("tray-menu");
  QStringList entries;
  for (const QAction* entry : tray().menu().actions()) {
    entries << (entry->isSeparator() ? QString("---") : entry->text());
  }
  EXPECT_EQ(entries, (QStringList{"Start", "Stop", "Pause", "Single Shot", "Open Folder", "---",
                                  "Show QMRK", "Exit"}));
  EXPECT_FALSE(control<QAction>(tray().menu(), "tray_stop_action")->isEnabled());
  click_tray_entry("tray_start_action");
  ASSERT_TRUE(watching());
  settle_saves();
  EXPECT_EQ(tray().icon().toolTip().toStdString(),
            "Watching since 14:05 (1 pass, last capture 14:05:00)");
  EXPECT_EQ(tray().shown_activity(), Activity::watching);
  EXPECT_EQ(picture_of(tray().icon().icon()), picture_of(ui::activity_icon(Activity::watching)));
  EXPECT_FALSE(control<QAction>(tray().menu(), "tray_start_action")->isEnabled());
  advance(200ms);
  EXPECT_EQ(tray().icon().toolTip().toStdString(),
            "Watching since 14:05 (3 passes, last capture 14:05:00)");

  control<QAction>(tray().menu(), "tray_pause_action")->trigger();
  EXPECT_EQ(tray().shown_activity(), Activity::paused);
  EXPECT_EQ(picture_of(tray().icon().icon()), picture_of(ui::activity_icon(Activity::paused)));
  EXPECT_EQ(control<QAction>(tray().menu(), "tray_pause_action")->text(), "Resume");
  EXPECT_EQ(control<QPushButton>(w(), "pause_button")->text(), "Resume");
  control<QAction>(tray().menu(), "tray_stop_action")->trigger();
  EXPECT_FALSE(watching());
  EXPECT_EQ(tray().icon().toolTip(), "Idle");

  control<QAction>(tray().menu(), "tray_single_shot_action")->trigger();
  // Counted once its file is written.
  ASSERT_TRUE(wait_until([&] { return !app_->saving(); }));
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 2");

  minimise_and_wait(w());
  open_tray_menu();
  click_tray_entry("tray_show_action");
  EXPECT_TRUE(wait_until([&] { return w().isVisible() && !w().isMinimized(); }));

  // Exit closes as File > Exit does: the window saves and goes, and the icon with it.
  open_tray_menu();
  click_tray_entry("tray_exit_action");
  EXPECT_TRUE(wait_until([&] { return app_->window() == nullptr; }));
  EXPECT_EQ(app_->tray(), nullptr);
}

TEST_F(Desktop, AWatchThatStopsByItselfIsNoticedOnTheDesktop) {
  prepare_capture("0");
  change_colour();
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "0.05");
  control<QCheckBox>(w(), "auto_stop_check")->click();
  press(control<QPushButton>(w(), "start_button"));
  advance(4s);
  ASSERT_FALSE(watching());
  ASSERT_TRUE(shown_notices(1));
  EXPECT_EQ(notices()[0].app_name, "QMRK");
  EXPECT_EQ(notices()[0].summary, "QMRK stopped watching");
  EXPECT_EQ(notices()[0].body,
            "Auto stop: the time was up at 14:05:00 after 30 passes; last "
            "capture 14:05:00.");
  EXPECT_EQ(notices()[0].urgency, "NORMAL");
  keep_screen("notice-auto-stop");

  // A watch that the disk stops: a critical notice, and the box as before.
  control<QCheckBox>(w(), "auto_stop_check")->click();
  press(control<QPushButton>(w(), "start_button"));
  fs::remove_all(shots());
  std::ofstream(shots()) << "the folder is gone";
  change_colour();
  advance(100ms);
  ASSERT_FALSE(watching());
  ASSERT_TRUE(shown_notices(2));
  EXPECT_EQ(notices()[1].summary, "QMRK stopped watching");
  EXPECT_TRUE(notices()[1].body.starts_with("Capture error: cannot write to the save folder"))
      << notices()[1].body;
  EXPECT_EQ(notices()[1].urgency, "CRITICAL");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  keep_screen("notice-failure");

  // Stopped by the user: nothing to tell.
  fs::remove(shots());
  press(control<QPushButton>(w(), "start_button"));
  press(control<QPushButton>(w(), "stop_button"));
  QCoreApplication::processEvents();
  EXPECT_EQ(app_->notifier().waiting(), 0);
  EXPECT_EQ(notices().size(), 2u);
}

TEST_F(Desktop, EachCaptureIsNoticedWhenAskedAndReplacesTheOneBefore) {
  prepare_capture("0");
  change_colour();
  press(control<QCheckBox>(w(), "notify_each_capture_check"));
  QSignalSpy delivered(&app_->notifier(), &ui::DesktopNotifier::notice_delivered);
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_TRUE(shown_notices(1));
  EXPECT_EQ(notices()[0].summary, "QMRK saved a capture");
  EXPECT_EQ(notices()[0].body, file_name("0"));
  EXPECT_EQ(notices()[0].urgency, "LOW");
  ASSERT_TRUE(wait_until([&] { return delivered.size() == 1; }));

  change_colour();
  advance(100ms);
  ASSERT_TRUE(shown_notices(2));
  EXPECT_EQ(notices()[1].body,
            file_name("1") + " \u2014 changed 100.00 % \u2014 needs more than 51 %");
  ASSERT_TRUE(wait_until([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered[1][0], delivered[0][0]) << "the second took the place of the first";
  keep_screen("notice-capture");
}

TEST_F(Desktop, WithoutANotificationServiceTheTrayShowsTheNotice) {
  desktop_session().stop_notification_server();
  struct Restart {
    ~Restart() { desktop_session().start_notification_server(); }
  } restart;
  ASSERT_TRUE(wait_until([] { return !notification_service_on_bus(); }));
  QSignalSpy fell_back(&app_->notifier(), &ui::DesktopNotifier::notice_fell_back);
  prepare_capture("0");
  change_colour();
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "0");
  control<QCheckBox>(w(), "auto_stop_check")->click();
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_FALSE(watching());
  ASSERT_TRUE(wait_until([&] { return fell_back.size() == 1; }));
  // Qt's own balloon over the tray icon.
  EXPECT_TRUE(wait_until([] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QBalloonTip") && top->isVisible()) return true;
    }
    return false;
  }));
  keep_screen("notice-tray-balloon");
}

}  // namespace
}  // namespace qmrk::testing
