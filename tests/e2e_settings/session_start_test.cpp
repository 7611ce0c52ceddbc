// Settings > "Start with the desktop session" in the real window: the autostart entry written
// for the selected profile and removed, what the menu entry shows of an entry on the disk, and
// the entry of a deleted profile.
#include "platform/session_start.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "app_session.h"
#include "core/identity.h"
#include "e2e_watch/e2e_fixture.h"
#include "platform/process_info.h"
#include "support/controls.h"
#include "ui/main_window.h"

namespace qmrk::testing {
namespace {

using namespace std::chrono_literals;

const platform::SessionStartEntry kEntry{std::string(kAppId), "QMRK"};

class SessionStart : public AppSession {
 protected:
  void SetUp() override {
    AppSession::SetUp();
    // The desktop's configuration folder of this test, never the user's.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    write_settings(
        "{\n    \"__last_selected__\": \"Home office\",\n"
        "    \"Home office\": {\"save_path\": \"/captures/home\"},\n"
        "    \"Night shift\": {\"save_path\": \"/captures/night\"}\n}");
  }
  void TearDown() override {
    AppSession::TearDown();
    unsetenv("XDG_CONFIG_HOME");
  }

  fs::path entry_file() const {
    return dir_ / "config" / "autostart" / (std::string(kAppId) + ".desktop");
  }
  QAction& entry() { return *control<QAction>(w(), "session_start_action"); }
  // Opens the Settings menu as a user does, which reads the entry on the disk again.
  void open_settings_menu(const char* screen = nullptr) {
    QMenu* menu = control<QMenu>(w(), "Settings menu");
    QMenuBar* bar = w().menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));
    if (screen != nullptr) keep_screen(screen);
    menu->hide();
  }
  void pick(const QString& profile) {
    QComboBox* combo = control<QComboBox>(w(), "setting_combo");
    combo->setCurrentText(profile);
    emit combo->activated(combo->currentIndex());
    ASSERT_EQ(app().form().setting_var.get(), profile.toStdString());
  }
  std::vector<std::string> login_command(const std::string& profile) {
    return {platform::executable_path(), "--start", profile, "--minimized"};
  }
};

TEST_F(SessionStart, TheEntryStartsTheSelectedProfileAndGoesWhenUnchecked) {
  start();
  EXPECT_TRUE(entry().isCheckable());
  EXPECT_FALSE(entry().isChecked());
  EXPECT_EQ(entry().text().toStdString(), "&Start with the desktop session");

  const Lines written = printed_lines([&] { entry().trigger(); });
  EXPECT_TRUE(has_line(written,
                       "The desktop session starts QMRK watching with the profile Home "
                       "office: " +
                           entry_file().string()));
  ASSERT_TRUE(fs::is_regular_file(entry_file()));
  EXPECT_EQ(platform::read_session_start(kEntry), login_command("Home office"));
  EXPECT_TRUE(entry().isChecked());
  EXPECT_EQ(entry().text().toStdString(), "&Start with the desktop session");

  // Another profile selected: the entry still starts the first one, and says so.
  pick("Night shift");
  open_settings_menu("settings-menu-session-start");
  EXPECT_TRUE(entry().isChecked());
  EXPECT_EQ(entry().text().toStdString(),
            "&Start with the desktop session (starts \"Home office\")");

  // Unchecking removes it, whichever profile it starts.
  const Lines removed = printed_lines([&] { entry().trigger(); });
  EXPECT_TRUE(has_line(
      removed, "The desktop session no longer starts QMRK: removed " + entry_file().string()));
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_FALSE(entry().isChecked());
  EXPECT_EQ(entry().text().toStdString(), "&Start with the desktop session");

  entry().trigger();
  EXPECT_EQ(platform::read_session_start(kEntry), login_command("Night shift"));
  EXPECT_TRUE(entry().isChecked());
  EXPECT_TRUE(dialogs_.boxes.empty());

  // Removed by hand while the program runs: the menu shows it gone.
  fs::remove(entry_file());
  open_settings_menu();
  EXPECT_FALSE(entry().isChecked());
}

TEST_F(SessionStart, DeletingTheProfileItStartsRemovesTheEntry) {
  start();
  entry().trigger();
  ASSERT_TRUE(fs::exists(entry_file()));
  // Deleting another profile leaves it.
  pick("Night shift");
  control<QAction>(w(), "delete_setting_action")->trigger();
  EXPECT_TRUE(fs::exists(entry_file()));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);  // the question

  pick("Home office");
  const Lines printed =
      printed_lines([&] { control<QAction>(w(), "delete_setting_action")->trigger(); });
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_TRUE(has_line(printed,
                       "The desktop session no longer starts QMRK: it started the deleted profile "
                       "Home office (removed " +
                           entry_file().string() + ")"));
  ASSERT_EQ(dialogs_.boxes.size(), 3u);
  EXPECT_EQ(dialogs_.boxes[2].kind, "information");
  EXPECT_EQ(dialogs_.boxes[2].title, "Start with the desktop session");
  EXPECT_EQ(dialogs_.boxes[2].text,
            "The desktop session no longer starts QMRK: it started the deleted setting 'Home "
            "office'.");
  open_settings_menu();
  EXPECT_FALSE(entry().isChecked());
}

TEST_F(SessionStart, AnEntryOnTheDiskIsShownAsItIs) {
  fs::create_directories(entry_file().parent_path());
  struct Case {
    std::string exec;
    bool on;
    std::string caption;
  };
  const Case cases[] = {
      {"/opt/other/qmrk --start \"Home office\" --minimized", true,
       "&Start with the desktop session (starts \"Home office\" from /opt/other/qmrk)"},
      {"\"" + platform::executable_path() + "\" --minimized", true,
       "&Start with the desktop session (starts QMRK without a profile)"},
      {"\"" + platform::executable_path() + "\" --start \"Home office\"", true,
       "&Start with the desktop session"},
      // A profile renamed or deleted by hand would not start at login.
      {"\"" + platform::executable_path() + "\" --start Gone --minimized", true,
       "&Start with the desktop session (starts \"Gone\", which is no longer a setting)"},
      // Shown as it is: a "&" is not the entry's Alt key.
      {"\"" + platform::executable_path() + "\" --start \"R&D\"", true,
       "&Start with the desktop session (starts \"R&&D\", which is no longer a setting)"},
      {"/usr/bin/qmrk \"unclosed", false,
       "&Start with the desktop session (the entry cannot be read)"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    std::ofstream(entry_file()) << "[Desktop Entry]\nType=Application\nExec=" << c.exec << "\n";
    open_settings_menu();
    EXPECT_EQ(entry().isChecked(), c.on);
    EXPECT_EQ(entry().text().toStdString(), c.caption);
  }
  // One that cannot be read is written over with the selected profile's.
  entry().trigger();
  EXPECT_EQ(platform::read_session_start(kEntry), login_command("Home office"));
}

TEST_F(SessionStart, WhatCannotBeWrittenIsToldAndChangesNothing) {
  write_settings("{}");
  start();
  entry().trigger();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "warning");
  EXPECT_EQ(dialogs_.boxes[0].text, "Please select a setting first.");
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_FALSE(entry().isChecked());
  stop();

  write_settings("{\"__last_selected__\": \"Home\", \"Home\": {}}");
  fs::create_directories(entry_file().parent_path());
  const fs::path mine = dir_ / "mine.desktop";
  std::ofstream(mine) << "[Desktop Entry]\nHidden=true\n";
  fs::create_symlink(mine, entry_file());
  start();
  entry().trigger();
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].kind, "error");
  EXPECT_EQ(dialogs_.boxes[1].text, "Could not change the start with the desktop session: " +
                                        entry_file().string() + " is a link: QMRK leaves it alone");
  EXPECT_TRUE(fs::is_symlink(entry_file()));
  EXPECT_EQ(read_bytes(mine), "[Desktop Entry]\nHidden=true\n");
  EXPECT_FALSE(entry().isChecked());
}

}  // namespace
}  // namespace qmrk::testing
