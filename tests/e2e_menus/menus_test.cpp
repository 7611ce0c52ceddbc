// Every entry of the menu bar, chosen with the pointer, runs its operation in the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "areas/area_display_overlay.h"
#include "areas/desktop.h"
#include "core/identity.h"
#include "e2e_menus/driven_app.h"
#include "support/controls.h"
#include "support/log_capture.h"
#include "ui/about_dialog.h"
#include "ui/main_window.h"
#include "ui/new_setting_dialog.h"

namespace fs = std::filesystem;

namespace qmrk::testing {
namespace {

// These tests work the program's real menu bar on a shared fixture. A test first writes the
// settings file or alters the services if it needs to, then calls start(), chooses entries with
// choose(), and checks the outcome in the form variables, the settings text, the recorded message
// boxes and the opened addresses. An entry that opens a real modal dialog blocks until it is
// closed, so its answer is registered with answer_next_modal() before choose() is called. The
// settings text here holds two profiles with "Office" selected, the starting point of the tests
// that save, add or delete profiles.
const char* const kTwoProfiles = R"({
    "__last_selected__": "Office",
    "Office": {
        "save_path": "",
        "screenshot_area": "10,20,110,120",
        "monitor_area": "10,20,110,120"
    },
    "Home": {
        "save_path": ""
    }
})";

// The buffer starts zeroed and gethostname() is given one byte less than its size, so the last
// byte stays zero and the text is terminated even when a long name is cut off.
std::string system_host_name() {
  char buffer[256] = {};
  gethostname(buffer, sizeof buffer - 1);
  return buffer;
}

// Separators are listed as "---", so comparing the lists also checks where the groups are divided.
QStringList entry_texts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* entry : menu.actions()) {
    texts << (entry->isSeparator() ? QString("---") : shown_text(*entry));
  }
  return texts;
}

using Menus = DrivenApp;

TEST_F(Menus, MenuBarShowsTheFiveMenusInOrderEachWithItsEntries) {
  start();
  const std::vector<std::pair<QString, QStringList>> expected = {
      {"File",
       {"Save Settings", "Open Last Capture", "Export Captures as PDF\u2026", "---", "Exit"}},
      {"Edit", {"Reset Capture Count"}},
      {"View", {"Show Areas", "Open Images Folder"}},
      {"Settings", {"New Setting", "Delete Setting", "---", "Start with the desktop session"}},
      {"Help", {"Copy Machine Name", "About", "Visit Website"}},
  };
  QStringList titles;
  for (const QAction* heading : w().menuBar()->actions()) titles << shown_text(*heading);
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Settings", "Help"}));
  for (const auto& [title, entries] : expected) {
    QMenu* menu = open_menu(title);
    EXPECT_EQ(QApplication::activePopupWidget(), menu) << title.toStdString();
    EXPECT_EQ(entry_texts(*menu), entries) << title.toStdString();
    EXPECT_FALSE(menu->isTearOffEnabled()) << title.toStdString();
    press_key("Escape");
    EXPECT_TRUE(wait_until([menu] { return !menu->isVisible(); })) << title.toStdString();
  }
  // Choosing nothing changed nothing.
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_TRUE(opened_urls_.empty());
}

// Each menu opens with Alt and its letter, and an entry is chosen with its letter.
TEST_F(Menus, AltAndTheUnderlinedLetterOpenEachMenu) {
  start();
  const std::vector<std::pair<QString, QString>> keys = {{"File", "alt+f"},
                                                         {"Edit", "alt+e"},
                                                         {"View", "alt+v"},
                                                         {"Settings", "alt+s"},
                                                         {"Help", "alt+h"}};
  for (const auto& [title, key] : keys) {
    QMenu* menu = w().findChild<QMenu*>(title + " menu");
    ASSERT_NE(menu, nullptr) << title.toStdString();
    EXPECT_EQ(menu->accessibleName(), title);
    press_key(key);
    EXPECT_TRUE(wait_until([menu] { return menu->isVisible(); }))
        << key.toStdString() << " did not open " << title.toStdString();
    press_key("Escape");
    EXPECT_TRUE(wait_until([menu] { return !menu->isVisible(); })) << title.toStdString();
  }
  const fs::path shots = dir_ / "shots";
  app_->form().save_path_var.set(shots.string());
  app_->form().screenshot_area_var.set("0,0,64,48");
  app_->form().monitor_area_var.set("0,0,64,48");
  app_->take_single_shot();
  // The shot is counted once its file is written.
  ASSERT_TRUE(wait_until([this] { return !app_->saving(); }));
  ASSERT_EQ(app_->capture_count(), 1);
  QMenu* edit = w().findChild<QMenu*>("Edit menu");
  press_key("alt+e");
  ASSERT_TRUE(wait_until([edit] { return edit->isVisible(); }));
  press_key("r");
  EXPECT_TRUE(wait_until([this] { return app_->capture_count() == 0; }))
      << "Alt+E, R did not reset the counter";
}

TEST_F(Menus, FileSaveSettingsWritesTheCurrentProfile) {
  write_settings(kTwoProfiles);
  start();
  ASSERT_EQ(app_->form().setting_var.get(), "Office");
  const fs::path shots = dir_ / "shots";
  fs::create_directories(shots);
  app_->form().save_path_var.set(shots.string());
  choose("File", "Save Settings");
  const std::string saved = settings_text();
  // rfind() with start position 0 can match only at the very beginning, so a result of 0 means
  // that the file starts with this text.
  EXPECT_EQ(saved.rfind("{\n    \"__last_selected__\": \"Office\",\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("\"save_path\": \"" + shots.string() + "\""), std::string::npos) << saved;
  // The file written before the start has no such key, so finding it shows that the profile was
  // saved with more than the keys it was loaded with.
  EXPECT_NE(saved.find("\"manual_capture_shortcut\""), std::string::npos) << saved;
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(Menus, FileExitSavesAndEndsTheRun) {
  write_settings(kTwoProfiles);
  start();
  // The value is set in the form only and the prepared file has no interval, so it can reach the
  // file only by being saved on the way out.
  app_->form().interval_var.set("2.5");
  // The zero timer fires once run() has entered its event loop, so Exit is chosen while the
  // program is really running and has a loop to end.
  QTimer::singleShot(0, [this] { choose("File", "Exit"); });
  QTimer give_up;  // a run that never ends fails below instead of hanging
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [] { QCoreApplication::quit(); });
  give_up.start(kEventPatience);
  app_->run();  // returns only when the event loop has ended
  // The window is gone by now, so the remaining check reads only the settings file.
  EXPECT_EQ(app_->window(), nullptr);
  EXPECT_NE(settings_text().find("\"min_interval\": 2.5"), std::string::npos) << settings_text();
}

TEST_F(Menus, EditResetCaptureCountShowsZero) {
  start();
  const fs::path shots = dir_ / "shots";
  fs::create_directories(shots);
  app_->form().save_path_var.set(shots.string());
  app_->form().screenshot_area_var.set("0,0,64,48");
  app_->form().monitor_area_var.set("0,0,64,48");
  app_->take_single_shot();
  app_->take_single_shot();
  ASSERT_TRUE(wait_until([this] { return !app_->saving(); }));
  ASSERT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 2");
  choose("Edit", "Reset Capture Count");
  EXPECT_EQ(app_->capture_count(), 0);
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 0");
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->accessibleName(), "Captures: 0");
}

TEST_F(Menus, ViewShowAreasOpensTheOverlayAndAKeyBringsTheWindowBack) {
  start();
  app_->form().screenshot_area_var.set("100,100,500,400");
  app_->form().monitor_area_var.set("200,150,300,250");
  choose("View", "Show Areas");
  AreaDisplayOverlay* overlay = nullptr;
  // The condition also stores the window it finds, so overlay is set once the wait succeeds.
  ASSERT_TRUE(
      wait_until([&] { return (overlay = shown_top_level<AreaDisplayOverlay>()) != nullptr; }));
  // The guard turns null when the overlay is destroyed, which the wait after Escape relies on; the
  // plain pointer would dangle there.
  const QPointer<AreaDisplayOverlay> guard = overlay;
  EXPECT_TRUE(wait_until([this] { return w().isMinimized(); }));
  EXPECT_EQ(overlay->geometry(), QGuiApplication::primaryScreen()->geometry());
  EXPECT_TRUE(wait_until([&] { return guard && guard->isActiveWindow(); }))
      << "the overlay needs the keyboard focus to be closed by a key";
  press_key("Escape");
  EXPECT_TRUE(wait_until([&] { return guard.isNull(); }));
  // Qt counts a minimised window as visible, so both conditions are needed to show that the window
  // is back.
  EXPECT_TRUE(wait_until([this] { return w().isVisible() && !w().isMinimized(); }));
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(Menus, ViewOpenImagesFolderWarnsWithoutASavePath) {
  start();
  ASSERT_EQ(app_->form().save_path_var.get(), "");
  choose("View", "Open Images Folder");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "warning");
  EXPECT_EQ(dialogs_.boxes[0].title, "Warning");
  EXPECT_EQ(dialogs_.boxes[0].text, "Please select a save path first.");
}

TEST_F(Menus, SettingsNewSettingAsksForTheNameCancelAddsNothingOkAddsIt) {
  write_settings(kTwoProfiles);
  start();
  // Taken after start(), so that a difference later can only come from the dialog.
  const std::string before = settings_text();
  // The first dialog is cancelled with a name typed; the second accepts one.
  for (const bool accept : {false, true}) {
    bool answered = false;
    answer_next_modal([&](QWidget& modal) {
      auto* dialog = qobject_cast<NewSettingDialog*>(&modal);
      // A failed ASSERT leaves only this callback, not the test. The flag answered then stays
      // false and the wait after choose() reports the failure.
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "New Setting");
      EXPECT_EQ(dialog->parentWidget(), &w());
      dialog->name_entry()->setText("Work");
      answered = true;
      if (accept) {
        dialog->ok_button()->click();
      } else {
        dialog->cancel_button()->click();
      }
    });
    choose("Settings", "New Setting");
    // The flag is set just before the button is clicked, so it alone does not show that the dialog
    // has closed; the wait also asks that no modal window is left.
    ASSERT_TRUE(
        wait_until([&] { return answered && QApplication::activeModalWidget() == nullptr; }));
    if (!accept) {
      EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 2);
      EXPECT_EQ(app_->form().setting_var.get(), "Office");
      EXPECT_EQ(settings_text(), before);
    }
  }
  // The two profiles of the file plus the one accepted; the new profile also becomes the selected
  // one.
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 3);
  EXPECT_EQ(app_->form().setting_var.get(), "Work");
  EXPECT_NE(settings_text().find("\"Work\": {"), std::string::npos);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(Menus, SettingsDeleteSettingAsksFirstAndDeletesOnlyOnYes) {
  write_settings(kTwoProfiles);
  start();
  // The answers are used in order: the first question gets no, the second yes. No real box opens,
  // so choose() needs no answer prepared here.
  dialogs_.answers = {false, true};
  choose("Settings", "Delete Setting");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "question");
  EXPECT_EQ(dialogs_.boxes[0].title, "Confirm Delete");
  EXPECT_EQ(dialogs_.boxes[0].text, "Are you sure you want to delete the setting 'Office'?");
  // The file must be unchanged to the byte, so a refused question may not even rewrite it in
  // another layout.
  EXPECT_EQ(settings_text(), kTwoProfiles);
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 2);

  choose("Settings", "Delete Setting");
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].title, "Confirm Delete");
  // The pattern includes the opening brace, so it matches the profile's own entry and not "Office"
  // as the value of "__last_selected__".
  EXPECT_EQ(settings_text().find("\"Office\": {"), std::string::npos) << settings_text();
  EXPECT_NE(settings_text().find("\"Home\": {"), std::string::npos) << settings_text();
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 1);
  EXPECT_EQ(app_->form().setting_var.get(), "Home");
}

// The program's own question box, answered with the pointer as a user answers it.
TEST_F(Menus, SettingsDeleteSettingInTheRealBoxKeepsOnNoAndDeletesOnYes) {
  write_settings(kTwoProfiles);
  // Without the recording dialogs the program shows its own message box. This has to be set before
  // start(), which builds the program object.
  services_.dialogs = nullptr;
  start();
  const std::string before = settings_text();
  // "No" comes first because "Yes" deletes the profile, and both rounds expect the question to
  // name 'Office'.
  for (const QString answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer.toStdString());
    bool answered = false;
    answer_next_modal([&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Confirm Delete");
      EXPECT_EQ(box->text(), "Are you sure you want to delete the setting 'Office'?");
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        // A button's text may carry the mnemonic mark, as in "&Yes"; with it removed the text
        // compares equal to the plain answer.
        if (button->text().remove('&') == answer) chosen = button;
      }
      ASSERT_NE(chosen, nullptr) << "no button " << answer.toStdString();
      // The click goes to a point of the screen, so the box must have reached its final place
      // first, or the pointer would miss the button.
      ASSERT_TRUE(wait_until_placed(*box));
      answered = true;
      click_on(*chosen);
    });
    choose("Settings", "Delete Setting");
    ASSERT_TRUE(answered);
    if (answer == "No") {
      EXPECT_EQ(settings_text(), before);
      EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 2);
      EXPECT_EQ(app_->form().setting_var.get(), "Office");
    }
  }
  EXPECT_EQ(settings_text().find("\"Office\": {"), std::string::npos) << settings_text();
  EXPECT_NE(settings_text().find("\"Home\": {"), std::string::npos) << settings_text();
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 1);
  EXPECT_EQ(app_->form().setting_var.get(), "Home");
}

TEST_F(Menus, HelpCopyMachineNamePutsTheHostNameOnTheClipboard) {
  start();
  // Known other text replaces whatever the clipboard held, so a host name left there earlier
  // cannot make the test pass.
  QGuiApplication::clipboard()->setText("something else");
  ::qmrk::testing::LogCapture logged;
  choose("Help", "Copy Machine Name");
  const std::string out = logged.text();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), system_host_name());
  EXPECT_NE(out.find("Copied machine name to clipboard: " + system_host_name() + "\n"),
            std::string::npos)
      << out;
}

TEST_F(Menus, HelpAboutShowsAFreshCentredModalDialogEachTime) {
  start();
  // The second time the main window stands elsewhere; the dialog is centred on the screen.
  for (const char* geometry : {"", "1024x768+0+0"}) {
    // The first round keeps the window where start() put it. The second moves it to the top-left
    // corner and waits for both the program's own report and the window manager, so that a dialog
    // centred on its parent would stand out.
    if (*geometry != '\0') {
      app_->restore_window_geometry(geometry);
      ASSERT_TRUE(wait_until([&] { return app_->window_geometry_text() == geometry; }));
      ASSERT_TRUE(wait_until_placed(w()));
    }
    QPointer<AboutDialog> seen;
    bool inspected = false;
    answer_next_modal([&](QWidget& modal) {
      auto* dialog = qobject_cast<AboutDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      seen = dialog;
      EXPECT_EQ(dialog->windowTitle(), "About Quellmark");
      EXPECT_EQ(dialog->parentWidget(), &w());
      EXPECT_EQ(dialog->pos(), centred_position(*dialog));
      auto* version = dialog->findChild<QLabel*>("about_version_label");
      ASSERT_NE(version, nullptr);
      EXPECT_EQ(version->text(), "Version 1.5.0");
      // The main window takes no input meanwhile: a click on its "Open Folder" does nothing.
      ASSERT_TRUE(wait_until_placed(*dialog));
      const QPushButton& open_folder = *control<QPushButton>(w(), "open_folder_button");
      // The button's rectangle in screen coordinates. If the dialog lay over it, the click would
      // land on the dialog and prove nothing about the main window.
      const QRect button(open_folder.mapToGlobal(QPoint(0, 0)), open_folder.size());
      EXPECT_FALSE(dialog->frameGeometry().intersects(button)) << "the dialog covers the button";
      // The save path is empty, so a click that got through would record a warning box; the check
      // after choose() looks for exactly that.
      click_on(open_folder);
      auto* ok = dialog->findChild<QPushButton*>("about_ok_button");
      ASSERT_NE(ok, nullptr);
      inspected = true;
      // The X server delivers the clicks in order: once the dialog has gone, the click on the
      // main window has been handled too (or refused).
      click_on(*ok);
    });
    choose("Help", "About");
    EXPECT_TRUE(dialogs_.boxes.empty()) << "the click reached the main window behind the dialog";
    // The entry's operation returns only once its dialog has been closed and destroyed, so
    // the next "About" can only build a new one.
    EXPECT_TRUE(inspected) << geometry;
    // The guard was set inside the callback, so null here means that the dialog seen there has
    // been destroyed, provided inspected is true as well.
    EXPECT_TRUE(seen.isNull()) << geometry;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  // With the dialog gone the same click reaches the main window again.
  click_on(*control<QPushButton>(w(), "open_folder_button"));
  // This is the counter-check to the blocked click: the button does raise the warning when no
  // dialog is open, so the earlier silence came from the dialog.
  ASSERT_TRUE(wait_until([this] { return !dialogs_.boxes.empty(); }));
  EXPECT_EQ(dialogs_.boxes[0].text, "Please select a save path first.");
}

TEST_F(Menus, HelpVisitWebsiteOpensTheMakersWebsite) {
  start();
  choose("Help", "Visit Website");
  EXPECT_EQ(opened_urls_, std::vector<std::string>{std::string(kWebsite)});
}

}  // namespace
}  // namespace qmrk::testing
