#pragma once

// The application object in this process, driven as a user drives it: pointer clicks and key
// presses go through the X server of the test's virtual display (xdotool), so that menus,
// modality and focus are the window system's, not a shortcut around them. The library holds
// the tests' main(), which makes the QApplication as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPoint>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/quellmark.h"
#include "support/event_wait.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"

class QMenu;
class QWidget;

namespace qmrk::ui {
class MainWindow;
}

namespace qmrk::testing {

// A left click at a point of the screen, through the X server.
void click_at(QPoint global);
// A left click in the middle of a shown widget, through the X server.
void click_on(const QWidget& widget);
// A key press and release (an xdotool key name) to the window that has the keyboard focus.
void press_key(const QString& key);

// Where a window of that size stands when centred on the primary screen.
QPoint centred_position(const QWidget& window);

// Calls answer with the next modal window once it is the active one. A window the answer
// left open is closed after a while, with a failure, so that a test never hangs in it.
void answer_next_modal(std::function<void(QWidget& modal)> answer);

// The shown top-level widget of that class, or null.
template <typename Widget>
Widget* shown_top_level() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = dynamic_cast<Widget*>(top); found != nullptr && found->isVisible()) {
      return found;
    }
  }
  return nullptr;
}

// Gives every test its own application folder; the program object is made by start(), so a
// test can prepare the settings file and the services first.
class DrivenApp : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the application object and waits until the window manager has framed its window
  // and put it where the program asked.
  void start();
  ui::MainWindow& w() const;

  std::filesystem::path settings_path() const;
  void write_settings(const std::string& text) const;
  std::string settings_text() const;

  // Opens a drop-down menu of the menu bar by clicking its title; returns it once shown.
  QMenu* open_menu(const QString& title);
  // Clicks the menu's title and then its entry. Returns when the menu has gone; what the entry
  // opens (a modal dialog) must be answered by a timer started before.
  void choose(const QString& menu, const QString& entry);

  std::filesystem::path dir_;
  ManualClock clock_;
  ManualTimers timers_{clock_};
  RecordingDialogs dialogs_;
  Services services_;
  std::vector<std::string> opened_urls_;
  std::unique_ptr<Quellmark> app_;
};

}  // namespace qmrk::testing
