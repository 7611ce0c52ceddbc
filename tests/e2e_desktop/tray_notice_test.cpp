// The tray icon in a real tray host and the notices in a real notification server, on a
// session bus of the test's own: the program object driven through its buttons and the
// tray's menu, with real grabs of a window the test paints and the timers moved by the test.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "areas/desktop.h"
#include "capture/capture_status.h"
#include "e2e_desktop/desktop_session.h"
#include "e2e_menus/driven_app.h"
#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "support/window_state.h"
#include "ui/change_meter.h"
#include "ui/close_during_watch_dialog.h"
#include "ui/desktop_notifier.h"
#include "ui/status_line.h"
#include "ui/tray_icon.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

// A click goes wherever the pointer is, so the next step must wait until Qt sees the pointer at
// the point asked for.
void move_pointer_to(QPoint global) {
  xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
  ASSERT_TRUE(wait_until([&] { return QCursor::pos() == global; }));
}

// Asks the bus for the name, not whether the process runs: a server just started may not have
// registered yet, and one just ended may still be listed.
bool notification_service_on_bus() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(
      "org.freedesktop.Notifications");
}

// QIcon has no comparison of its own, so icons are compared as pixels drawn at one fixed size.
QImage picture_of(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

class Desktop : public CaptureRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray host never took the tray";
    ASSERT_TRUE(wait_until(notification_service_on_bus))
        << "the notification server never came on the bus";
    // The session is shared by the tests of the process and its list goes on growing. With 3
    // notices from earlier tests, notices() below starts at index 3.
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
    // The icon's geometry stays empty until the tray host has given it a place, and a click at its
    // centre would miss before then.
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
    // The entry must be the active one before the click, or the click could choose another or
    // none.
    ASSERT_TRUE(wait_until([&] { return tray().menu().activeAction() == entry; }));
    xdotool({"click", "1"});
    // Exit takes the icon away with its menu.
    ASSERT_TRUE(wait_until([&] { return app_->tray() == nullptr || !tray().menu().isVisible(); }));
  }

  // Points at an entry of a shown menu of the tray and clicks it, as a user does.
  void click_menu_entry(QMenu& menu, QAction* entry) {
    ASSERT_NE(entry, nullptr);
    move_pointer_to(menu.mapToGlobal(menu.actionGeometry(entry).center()));
    ASSERT_TRUE(wait_until([&] { return menu.activeAction() == entry; }));
    xdotool({"click", "1"});
  }
  // Closes the main window as the window manager does for its close button.
  void close_with_frame_button() {
    QProcess close;
    close.start(QStringLiteral(QMRK_BINARY_DIR "/qmrk_close_window"),
                {QString::number(w().winId())});
    ASSERT_TRUE(close.waitForFinished(60000));
    ASSERT_EQ(close.exitCode(), 0) << close.readAllStandardError().toStdString();
  }
  // Closes the window while a watch runs and answers the dialog that asks with the button
  // `pick` chooses, clicked as a user does; the dialog is looked at on the way.
  void close_and_answer(const std::function<void()>& close,
                        QPushButton* (ui::CloseDuringWatchDialog::*pick)() const,
                        const char* screen = nullptr) {
    bool answered = false;
    answer_next_modal([&](QWidget& modal) {
      auto* dialog = qobject_cast<ui::CloseDuringWatchDialog*>(&modal);
      ASSERT_NE(dialog, nullptr) << modal.objectName().toStdString();
      EXPECT_EQ(dialog->objectName(), "close_during_watch_dialog");
      EXPECT_EQ(dialog->windowTitle(), "Close QMRK");
      EXPECT_EQ(dialog->text(), "QMRK is watching the screen.");
      const std::pair<QPushButton*, const char*> buttons[] = {
          {dialog->keep_watching_button(), "Keep Watching in the Tray"},
          {dialog->quit_button(), "Quit"},
          {dialog->cancel_button(), "Cancel"}};
      for (const auto& [button, text] : buttons) {
        EXPECT_TRUE(button->isVisible()) << text;
        EXPECT_EQ(button->accessibleName(), text);
        EXPECT_EQ(button->text().remove('&'), text);
        EXPECT_FALSE(button->objectName().isEmpty()) << text;
      }
      EXPECT_EQ(dialog->defaultButton(), dialog->keep_watching_button());
      // Shown by the toolkit is not yet on the screen: the window manager maps the dialog (and a
      // window just brought back from the tray) when it gets to it, and a click sent before
      // then lands on the desktop beneath.
      ASSERT_TRUE(wait_until_placed(*dialog));
      if (screen != nullptr) keep_screen(screen);
      click_on(*(dialog->*pick)());
      answered = true;
    });
    close();
    ASSERT_TRUE(
        wait_until([&] { return answered && QApplication::activeModalWidget() == nullptr; }));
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
  EXPECT_EQ(entries, (QStringList{"Start", "Start with Profile", "Stop", "Pause", "Single Shot",
                                  "Open Folder", "---", "Show QMRK", "Exit"}));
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
  // 0.05 minutes are 3 s. With passes 100 ms apart and the first at 0 ms, the thirtieth falls at
  // 2900 ms and the time is up at 3000 ms, before a thirty-first. Advancing 4 s goes well past
  // that.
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
  // A plain file in place of the folder makes the write fail whatever rights the test runs with; a
  // read-only folder would not stop root.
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
  // When nothing should happen there is no event to wait for, so the notifier must have nothing
  // pending before the count is compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(app_->notifier().waiting(), 0);
  EXPECT_EQ(notices().size(), 2u);
}

TEST_F(Desktop, EachCaptureIsNoticedWhenAskedAndReplacesTheOneBefore) {
  prepare_capture("0");
  change_colour();
  press(control<QCheckBox>(w(), "notify_each_capture_check"));
  // The spy is connected before the watch starts, so the first delivery cannot be missed.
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
  // The recorder writes down a replacing notice as well, so the list holds two entries; the equal
  // first argument of the two signals is what shows the replacement.
  EXPECT_EQ(delivered[1][0], delivered[0][0]) << "the second took the place of the first";
  keep_screen("notice-capture");
}

TEST_F(Desktop, WithoutANotificationServiceTheTrayShowsTheNotice) {
  desktop_session().stop_notification_server();
  // The destructor starts the server again however the test is left, even by a failed ASSERT, so
  // later tests find a service.
  struct Restart {
    ~Restart() { desktop_session().start_notification_server(); }
  } restart;
  // Until the name is gone from the bus, the notice could still go to the service.
  ASSERT_TRUE(wait_until([] { return !notification_service_on_bus(); }));
  QSignalSpy fell_back(&app_->notifier(), &ui::DesktopNotifier::notice_fell_back);
  prepare_capture("0");
  change_colour();
  // Zero minutes are up at once: the watch ends within the press of the start button, so no
  // advance is needed.
  type_into(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "0");
  control<QCheckBox>(w(), "auto_stop_check")->click();
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_FALSE(watching());
  ASSERT_TRUE(wait_until([&] { return fell_back.size() == 1; }));
  // Qt's own balloon over the tray icon.
  EXPECT_TRUE(wait_until([] {
    // QBalloonTip is private to Qt and cannot be named as a type here, so it is looked up by its
    // class name.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QBalloonTip") && top->isVisible()) return true;
    }
    return false;
  }));
  keep_screen("notice-tray-balloon");
}

TEST_F(Desktop, ClosingTheWindowDuringAWatchAsksWhetherToKeepWatchingInTheTray) {
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_TRUE(watching());

  // Cancel changes nothing.
  close_and_answer([&] { close_with_frame_button(); }, &ui::CloseDuringWatchDialog::cancel_button,
                   "close-during-watch");
  ASSERT_NE(app_->window(), nullptr);
  EXPECT_TRUE(w().isVisible());
  EXPECT_TRUE(watching());

  // Keep watching: the window goes, the watch goes on and saves, the tray brings it back.
  const std::vector<std::string> kept = printed_during([&] {
    close_and_answer([&] { close_with_frame_button(); },
                     &ui::CloseDuringWatchDialog::keep_watching_button);
  });
  EXPECT_EQ(count_lines(kept, "The window went to the tray; the watch goes on"), 1);
  ASSERT_NE(app_->window(), nullptr);
  EXPECT_TRUE(wait_until([&] { return !w().isVisible(); }));
  EXPECT_TRUE(watching());
  const std::size_t saved = saved_files().size();
  change_colour();
  advance(100ms);
  settle_saves();
  EXPECT_EQ(saved_files().size(), saved + 1);
  EXPECT_FALSE(w().isVisible()) << "a save brought the window back";
  open_tray_menu();
  keep_screen("tray-while-hidden");
  click_tray_entry("tray_show_action");
  EXPECT_TRUE(wait_until([&] { return w().isVisible() && !w().isMinimized(); }));
  EXPECT_TRUE(wait_until_placed(w()));
  EXPECT_TRUE(watching());

  // Quit, from the window's "Close": the watch ends and the window closes, saving as ever.
  const std::vector<std::string> quit = printed_during([&] {
    close_and_answer(
        [&] { QTest::mouseClick(control<QPushButton>(w(), "close_button"), Qt::LeftButton); },
        &ui::CloseDuringWatchDialog::quit_button);
  });
  EXPECT_EQ(app_->window(), nullptr);
  EXPECT_EQ(app_->tray(), nullptr);
  EXPECT_FALSE(watching());
  EXPECT_EQ(count_lines(quit, "The window went to the tray; the watch goes on"), 0);
}

// Hidden in the tray, the window costs what a minimised one does: its status line, change
// meter and counter stay as they were while the watch goes on (the tray's tooltip follows it),
// and the moment it is shown again they tell where the watch is, not where it was.
TEST_F(Desktop, AWindowHiddenInTheTrayDrawsNothingUntilItIsShownAgain) {
  const auto status_line = [&] {
    return control<ui::StatusLine>(w(), "status_line")->line().toStdString();
  };
  const auto meter = [&] {
    return control<QLabel>(w(), "change_meter_text")->text().toStdString();
  };
  const auto counter = [&] { return control<QLabel>(w(), "captures_label")->text().toStdString(); };
  prepare_capture("0");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  settle_saves();
  advance(1000ms);
  close_and_answer([&] { close_with_frame_button(); },
                   &ui::CloseDuringWatchDialog::keep_watching_button);
  ASSERT_TRUE(wait_until([&] { return !w().isVisible(); }));
  const std::string line = status_line();
  const std::string meter_text = meter();
  const std::string count = counter();
  const QString tooltip = tray().icon().toolTip();
  for (int second = 0; second < 3; ++second) {
    change_colour();
    advance(1000ms);
    settle_saves();
  }
  EXPECT_EQ(status_line(), line);
  EXPECT_EQ(meter(), meter_text);
  EXPECT_EQ(counter(), count);
  EXPECT_NE(tray().icon().toolTip(), tooltip) << "the tray's tooltip follows the watch";
  ASSERT_GE(app_->capture_count(), 4);

  open_tray_menu();
  click_tray_entry("tray_show_action");
  ASSERT_TRUE(wait_until([&] { return w().isVisible() && !w().isMinimized(); }));
  // At once: the test's timers stand still, so no drawing of the pace has come meanwhile.
  const int passes = app_->capture_controllers().watch.passes_run();
  EXPECT_TRUE(status_line().starts_with("Watching since 14:05 (" + std::to_string(passes) +
                                        " passes, last capture 14:05:0"))
      << status_line();
  EXPECT_EQ(status_line(), tray().icon().toolTip().toStdString());
  EXPECT_EQ(counter(), "Captures: " + std::to_string(app_->capture_count()));
  EXPECT_EQ(meter(),
            change_meter_text(control<ui::ChangeBar>(w(), "change_bar")->readings().back()));
  ASSERT_TRUE(wait_until_placed(w()));
  keep_screen("shown-again-from-the-tray");
  press(control<QPushButton>(w(), "stop_button"));
}

TEST_F(Desktop, WithoutAWatchClosingTheWindowAsksNothing) {
  close_with_frame_button();
  EXPECT_TRUE(wait_until([&] { return app_->window() == nullptr; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Desktop, TheTrayMenuStartsAWatchWithAProfile) {
  app_.reset();
  fs::create_directories(app_dir_data());
  std::ofstream(app_dir_data() / "settings.json")
      << "{\n  \"__last_selected__\": \"No folder\",\n"
         "  \"No folder\": {\"screenshot_area\": \""
      << kScreenshotArea
      << "\"},\n"
         "  \"Dashboard Café\": {\"save_path\": \""
      << shots().string() << "\", \"screenshot_area\": \"" << kScreenshotArea
      << "\", \"monitor_area\": \"" << kMonitorArea << "\", \"min_interval\": 0}\n}\n";
  start_app();
  change_colour();

  open_tray_menu();
  QMenu& profiles = tray().profiles_menu();
  click_menu_entry(tray().menu(), profiles.menuAction());
  ASSERT_TRUE(wait_until([&] { return profiles.isVisible(); }));
  QStringList offered;
  for (const QAction* entry : profiles.actions()) offered << entry->text();
  EXPECT_EQ(offered, (QStringList{"No folder", "Dashboard Café"}));
  keep_screen("tray-profiles");
  const std::vector<std::string> started = printed_during([&] {
    click_menu_entry(profiles, control<QAction>(profiles, "tray_profile_action:Dashboard Café"));
    ASSERT_TRUE(wait_until([&] { return !tray().menu().isVisible(); }));
  });
  EXPECT_EQ(count_lines(started,
                        "Starting a watch with the profile Dashboard Café, as asked "
                        "from the tray menu"),
            1);
  ASSERT_TRUE(watching());
  EXPECT_EQ(app_->form().setting_var.get(), "Dashboard Café");
  settle_saves();
  EXPECT_EQ(saved_files().size(), 1u);
  EXPECT_TRUE(dialogs_.boxes.empty());

  // The menu shows which one is watched.
  open_tray_menu();
  EXPECT_TRUE(control<QAction>(profiles, "tray_profile_action:Dashboard Café")->isChecked());
  EXPECT_FALSE(control<QAction>(profiles, "tray_profile_action:No folder")->isChecked());
  // One that cannot start is refused before anything changes, and said so.
  control<QAction>(profiles, "tray_profile_action:No folder")->trigger();
  tray().menu().hide();
  EXPECT_TRUE(watching());
  EXPECT_EQ(app_->form().setting_var.get(), "Dashboard Café");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_TRUE(
      dialogs_.boxes[0].text.starts_with("Could not start watching with the setting 'No folder': "))
      << dialogs_.boxes[0].text;
}

}  // namespace
}  // namespace qmrk::testing
