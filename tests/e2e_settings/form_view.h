/*
 * Turns the state of the main window's form into a map from control name to text, so that a test
 * can compare the whole form, or a few entries of it, in one step. Check boxes become "ticked" or
 * "clear", and entries and labels give their text unchanged, so "30" and "30.0" count as
 * different.
 */
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <map>
#include <string>

#include "support/controls.h"
#include "ui/char_width.h"
#include "ui/main_window.h"

namespace qmrk::testing {

// What the form's controls show, by name, so that a mismatch names the control.
using FormView = std::map<std::string, std::string>;

// The slider moves in kSliderSteps steps to the percent and the division drops the remainder: 72 *
// kSliderSteps gives "72", and so does any position short of 73 * kSliderSteps. The label is read
// separately, so a label that disagrees with its slider shows up.
inline FormView form_view(const ui::MainWindow& w) {
  const auto flag = [](const QCheckBox* box) { return box->isChecked() ? "ticked" : "clear"; };
  return {
      {"save_path", control<QLineEdit>(w, "save_path_entry")->text().toStdString()},
      {"screenshot_area", control<QLineEdit>(w, "screenshot_area_entry")->text().toStdString()},
      {"monitor_area", control<QLineEdit>(w, "monitor_area_entry")->text().toStdString()},
      {"sensitivity_slider", std::to_string(control<QSlider>(w, "sensitivity_slider")->value() /
                                            ui::MainWindow::kSliderSteps)},
      {"sensitivity_label", control<QLabel>(w, "sensitivity_label")->text().toStdString()},
      {"interval", control<ui::CharWidthEntry>(w, "interval_entry")->text().toStdString()},
      {"auto_stop", flag(control<QCheckBox>(w, "auto_stop_check"))},
      {"auto_stop_minutes",
       control<ui::CharWidthEntry>(w, "auto_stop_minutes_entry")->text().toStdString()},
      {"auto_close", flag(control<QCheckBox>(w, "auto_close_check"))},
      {"intermittent_seconds",
       control<ui::CharWidthEntry>(w, "intermittent_seconds_entry")->text().toStdString()},
      {"intermittent_minutes",
       control<ui::CharWidthEntry>(w, "intermittent_minutes_entry")->text().toStdString()},
      {"ctrl", flag(control<QCheckBox>(w, "ctrl_check"))},
      {"alt", flag(control<QCheckBox>(w, "alt_check"))},
      {"shift", flag(control<QCheckBox>(w, "shift_check"))},
      {"key", control<ui::CharWidthEntry>(w, "key_entry")->text().toStdString()},
      {"shortcut_label", control<QLabel>(w, "shortcut_label")->text().toStdString()},
  };
}

}  // namespace qmrk::testing
