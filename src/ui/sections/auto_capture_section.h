#pragma once

#include <QString>
#include <string>

#include "capture/capture_view.h"
#include "capture/status_view.h"
#include "core/form_state.h"
#include "ui/section.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace qmrk::ui {

class AdvancedPanel;
class ChangeMeter;
class CharWidthEntry;

// The "Auto Capture" sub-section of "Settings": the sensitivity slider with its percentage,
// the minimum interval with the change meter beside it, auto stop with its countdown, the
// control buttons and the capture options with their Advanced part. Its contents keep their
// natural widths when the window grows.
class AutoCaptureSection : public Section {
  Q_OBJECT
 public:
  // Slider positions per whole sensitivity step: the slider moves in hundredths.
  static constexpr int kSliderSteps = 100;

  explicit AutoCaptureSection(QWidget* parent);
  // Binds the controls to their form values; the form must outlive the section.
  void bind(FormState& form);

  void set_watch_state(WatchButtons state);
  void set_countdown_text(const std::string& text);
  // The sensitivity percentage beside the slider: the whole sensitivity and "%".
  void update_sensitivity_label(int sensitivity);
  ChangeMeter& change_meter() const { return *change_meter_; }

 signals:
  void start_capture_requested();
  void stop_capture_requested();
  void pause_requested();
  void single_shot_requested();
  void show_areas_requested();
  void auto_stop_toggled();

 private:
  QSlider* sensitivity_slider_;
  QLabel* sensitivity_label_;
  CharWidthEntry* interval_entry_;
  QCheckBox* auto_stop_check_;
  CharWidthEntry* auto_stop_minutes_entry_;
  QCheckBox* auto_close_check_;
  QLabel* countdown_label_;
  QPushButton* start_button_;
  QPushButton* stop_button_;
  QPushButton* pause_button_;
  QPushButton* single_shot_button_;
  QPushButton* show_area_button_;
  ChangeMeter* change_meter_;
  AdvancedPanel* advanced_panel_;
};

}  // namespace qmrk::ui
