#pragma once

#include <QWidget>

#include "core/form_state.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace qmrk::ui {

// The capture options of the Auto Capture section, in two parts placed by the section: a row
// with "Hide QMRK while capturing", "Notify each capture" and the "Advanced" toggle, and the
// Advanced part the toggle shows, with the detection settings the slider cannot reach: the
// per-pixel tolerance, an own threshold that may go below 1 %, and the options for slides:
// colour changes that count, single-colour pictures left out, a wait for the area to hold still
// and no repeats within a run. Without an own threshold
// its field shows what the slider gives and cannot be edited. Below them, how much of the save
// folder the captures may take, what runs after each capture, and when the watch pauses for
// privacy.
class AdvancedPanel : public QObject {
  Q_OBJECT
 public:
  // Both parts are children of `section`.
  explicit AdvancedPanel(QWidget* section);
  QWidget* options() const { return options_; }
  QWidget* details() const { return details_; }
  // Binds the controls to their form values; the form must outlive the panel.
  void bind(FormState& form);
  bool expanded() const;

 private:
  void show_threshold(const FormState& form);
  void show_details(bool open);

  QWidget* options_;
  QToolButton* toggle_;
  QCheckBox* hide_check_;
  QCheckBox* notify_check_;
  QWidget* details_;
  QSpinBox* tolerance_spin_;
  QCheckBox* own_threshold_check_;
  QDoubleSpinBox* threshold_spin_;
  QLabel* threshold_hint_;
  QCheckBox* colour_check_;
  QCheckBox* single_colour_check_;
  QDoubleSpinBox* settle_spin_;
  QCheckBox* repeats_check_;
  // The save folder's limits; 0 shows "no limit".
  QSpinBox* max_captures_spin_;
  QSpinBox* max_megabytes_spin_;
  QSpinBox* max_age_days_spin_;
  QCheckBox* disk_low_check_;
  // The program and its arguments, as a command line split without a shell.
  QLineEdit* after_capture_entry_;
  // Privacy: the pause while the session is locked, and the windows that pause the watch.
  QCheckBox* locked_check_;
  QLineEdit* windows_entry_;
};

}  // namespace qmrk::ui
