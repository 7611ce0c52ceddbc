#pragma once

#include <string>
#include <vector>

#include "core/form_state.h"
#include "ui/section.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qmrk::ui {

class AutoCaptureSection;

// The "Settings" section: the profile with "New" and "Delete", the save folder, the two areas
// with the ignored rectangles, and the "Auto Capture" sub-section below them. It takes the
// window's extra height, as empty space under its rows. A click on its own surface is
// surface_clicked (Section).
class SettingsSection : public Section {
  Q_OBJECT
 public:
  explicit SettingsSection(QWidget* parent);
  // Binds the controls to their form values; the form must outlive the section.
  void bind(FormState& form);
  AutoCaptureSection& auto_capture() const { return *auto_capture_; }

  // Offers these names in the profile combobox, none of them chosen yet. Not the user's pick.
  void set_profile_choices(const std::vector<std::string>& names);

 signals:
  void setting_picked();
  void new_setting_requested();
  void delete_setting_requested();
  void browse_requested();
  void set_screenshot_area_requested();
  void set_monitor_area_requested();
  void ignore_area_requested();
  void clear_ignored_requested();
  void same_as_screenshot_requested();

 private:
  QComboBox* setting_combo_;
  QPushButton* new_button_;
  QPushButton* delete_button_;
  QLineEdit* save_path_entry_;
  QPushButton* browse_button_;
  QLineEdit* screenshot_area_entry_;
  QPushButton* set_screenshot_button_;
  QLineEdit* monitor_area_entry_;
  QPushButton* set_monitor_button_;
  QPushButton* ignore_area_button_;
  QPushButton* clear_ignored_button_;
  QPushButton* same_as_screenshot_button_;
  AutoCaptureSection* auto_capture_;
};

}  // namespace qmrk::ui
