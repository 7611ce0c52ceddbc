#pragma once

// The application object in this process on a virtual display with a window manager, driven
// through its own buttons, combobox and dialogs, with a settings file the test prepares.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/quellmark.h"
#include "settings/settings_fixture.h"
#include "settings/settings_map.h"
#include "support/event_wait.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"

class QAction;
class QPushButton;

namespace qmrk {
class NewSettingDialog;
namespace ui {
class MainWindow;
}
}  // namespace qmrk

namespace qmrk::testing {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool has_line(const Lines& lines, std::string_view line);

class AppSession : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Where the application object keeps its settings: the application folder's "data".
  fs::path settings_path() const { return dir_ / "app" / "data" / "settings.json"; }
  void write_settings(const std::string& bytes) { write_bytes(settings_path(), bytes); }
  std::string settings_bytes() const { return read_bytes(settings_path()); }
  SettingsMap settings_json() const;

  // Builds the application object as the program does at start; returns what it printed.
  Lines start();
  void stop();
  Lines restart() {
    stop();
    return start();
  }
  // Lets the clock run: the settling timers due on the way fire.
  Lines advance(std::chrono::milliseconds by);

  Quellmark& app() { return *app_; }
  ui::MainWindow& w() { return *app_->window(); }
  QStringList offered_names() const;

  // Clicks a button of the main window as the user does; returns what was printed.
  static Lines click(QPushButton* button);

  // Clicks "New" (or the menu entry given) and, from inside the dialog's wait, lets answer
  // work on the dialog. A dialog that answer leaves open is cancelled afterwards. False when
  // no dialog came up.
  bool click_new(const std::function<void(NewSettingDialog&)>& answer,
                 QAction* menu_entry = nullptr);
  // Clicks "New", types the name into the dialog's entry and clicks "OK". True when the
  // dialog closed with that.
  bool create_profile(const QString& typed);
  static void type_into(NewSettingDialog& dialog, const QString& text);
  static void click_ok(NewSettingDialog& dialog);

  // Closes the window with its "Close" button while the event loop runs, as a user does;
  // returns what the run printed.
  Lines close_with_button();

  fs::path dir_;
  ManualClock clock_;
  // One set per application object: its pending callbacks end with it.
  std::unique_ptr<ManualTimers> timers_;
  RecordingDialogs dialogs_;
  Services services_;
  std::unique_ptr<Quellmark> app_;
};

}  // namespace qmrk::testing
