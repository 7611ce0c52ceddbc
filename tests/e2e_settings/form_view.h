#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <map>
#include <string>

#include "ui/char_width.h"
#include "ui/main_window.h"

namespace qmrk::testing {

// What the form's controls show, by name, so that a mismatch names the control.
using FormView = std::map<std::string, std::string>;

inline FormView form_view(const ui::MainWindow& w) {
  const auto flag = [](const QCheckBox* box) { return box->isChecked() ? "ticked" : "clear"; };
  return {
      {"save_path", w.save_path_entry->text().toStdString()},
      {"screenshot_area", w.screenshot_area_entry->text().toStdString()},
      {"monitor_area", w.monitor_area_entry->text().toStdString()},
      {"sensitivity_slider",
       std::to_string(w.sensitivity_slider->value() / ui::MainWindow::kSliderSteps)},
      {"sensitivity_label", w.sensitivity_label->text().toStdString()},
      {"interval", w.interval_entry->text().toStdString()},
      {"auto_stop", flag(w.auto_stop_check)},
      {"auto_stop_minutes", w.auto_stop_minutes_entry->text().toStdString()},
      {"auto_close", flag(w.auto_close_check)},
      {"intermittent_seconds", w.intermittent_seconds_entry->text().toStdString()},
      {"intermittent_minutes", w.intermittent_minutes_entry->text().toStdString()},
      {"ctrl", flag(w.ctrl_check)},
      {"alt", flag(w.alt_check)},
      {"shift", flag(w.shift_check)},
      {"key", w.key_entry->text().toStdString()},
      {"shortcut_label", w.shortcut_label->text().toStdString()},
  };
}

}  // namespace qmrk::testing
