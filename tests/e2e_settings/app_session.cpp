/*
 * Runs the real application object inside the test process and works it through its own widgets,
 * with a manual clock, recorded dialogs and a folder of its own for the test. SetUp fills one
 * Services value; start adds fresh timers to it and builds the application from it, so a test
 * writes its settings file before start. stop takes both down again, and TearDown then removes the
 * folder. Steps that can print return the lines printed meanwhile, which lets a test check the
 * output step by step.
 */
#include "app_session.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "settings/settings_text.h"
#include "support/controls.h"
#include "ui/main_window.h"
#include "ui/new_setting_dialog.h"

namespace qmrk::testing {

bool has_line(const Lines& lines, std::string_view line) {
  for (const std::string& seen : lines) {
    if (seen == line) return true;
  }
  return false;
}

void AppSession::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "-" + test->name();
  for (char& c : name) {
    // Parameterised tests have a slash in their names, which would split the folder name into
    // nested directories.
    if (c == '/') c = '-';
  }
  dir_ = fs::temp_directory_path() / ("qmrk-e2e-settings-" + name);
  // A run cut short before TearDown leaves its folder behind, and its settings would otherwise be
  // loaded here.
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "app");
  services_.clock = &clock_;
  services_.dialogs = &dialogs_;
  services_.app_dir = dir_ / "app";
  services_.per_user_dir = dir_ / "user";
  // Nothing here may reach the maker's site: a port where no one listens.
  services_.update_url = "https://127.0.0.1:9/qmrk-version.json";
}

void AppSession::TearDown() {
  stop();
  fs::remove_all(dir_);
}

SettingsMap AppSession::settings_json() const { return parse_settings_object(settings_bytes()); }

Lines AppSession::start() {
  // A start after a close is a new run of the program: the previous one is gone by then.
  app_.reset();
  timers_ = std::make_unique<ManualTimers>(clock_);
  services_.timers = timers_.get();
  Lines lines = printed_lines([&] { app_ = std::make_unique<Quellmark>(services_); });
  EXPECT_TRUE(has_line(lines, "=== Initialization complete ==="));
  // As a user first sees it: mapped by the window manager.
  EXPECT_TRUE(
      QTest::qWaitForWindowExposed(app_->window(), static_cast<int>(kEventPatience.count())));
  return lines;
}

void AppSession::stop() {
  // The application goes first because it was built with a plain pointer to these timers.
  app_.reset();
  timers_.reset();
  QCoreApplication::processEvents();
}

Lines AppSession::advance(std::chrono::milliseconds by) {
  return printed_lines([&] {
    timers_->advance(by);
    // Inside the capture, so that lines printed by events the timers posted are returned too.
    QCoreApplication::processEvents();
  });
}

QStringList AppSession::offered_names() const {
  QStringList names;
  const QComboBox* combo = control<QComboBox>(*app_->window(), "setting_combo");
  for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
  return names;
}

Lines AppSession::click(QPushButton* button) {
  return printed_lines([&] { QTest::mouseClick(button, Qt::LeftButton); });
}

bool AppSession::click_new(const std::function<void(NewSettingDialog&)>& answer,
                           QAction* menu_entry) {
  bool seen = false;
  QTimer look;
  // The timer repeats because the dialog may not be up at the first look.
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<NewSettingDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || seen) return;
    seen = true;
    look.stop();
    answer(*dialog);
    // The click or trigger below returns only when the dialog's wait ends, so one left open would
    // block the test.
    if (dialog->isVisible()) dialog->reject();
  });
  look.start();
  if (menu_entry != nullptr) {
    menu_entry->trigger();
  } else {
    QTest::mouseClick(control<QPushButton>(w(), "new_button"), Qt::LeftButton);
  }
  look.stop();
  return seen;
}

bool AppSession::create_profile(const QString& typed) {
  bool closed = false;
  const bool seen = click_new([&](NewSettingDialog& dialog) {
    type_into(dialog, typed);
    click_ok(dialog);
    // Read before click_new rejects a dialog left open; afterwards it would look closed either
    // way.
    closed = !dialog.isVisible();
  });
  return seen && closed;
}

void AppSession::type_into(NewSettingDialog& dialog, const QString& text) {
  dialog.name_entry()->clear();
  QTest::keyClicks(dialog.name_entry(), text);
  EXPECT_EQ(dialog.name_entry()->text(), text);
}

void AppSession::click_ok(NewSettingDialog& dialog) {
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
}

Lines AppSession::close_with_button() {
  return printed_lines([&] {
    // Queued, so that the click arrives when run() has the event loop going.
    QTimer::singleShot(0, [&] { control<QPushButton>(w(), "close_button")->click(); });
    app_->run();
  });
}

}  // namespace qmrk::testing
