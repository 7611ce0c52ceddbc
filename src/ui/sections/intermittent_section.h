#pragma once

#include "core/form_state.h"
#include "ui/section.h"

class QCheckBox;
class QPushButton;

namespace qmrk::ui {

class CharWidthEntry;

// The "Intermittent Capture" section: "Every <seconds> seconds for <minutes> minutes", "Save
// every time" (a timelapse rather than a change-gated pass) and its two buttons.
class IntermittentSection : public Section {
  Q_OBJECT
 public:
  explicit IntermittentSection(QWidget* parent);
  // Binds the entries to their form values; the form must outlive the section.
  void bind(FormState& form);
  // active: "Start Intermittent" disabled and "Stop Intermittent" enabled; the reverse if not.
  void set_intermittent_state(bool active);

 signals:
  void start_intermittent_requested();
  void stop_intermittent_requested();

 private:
  CharWidthEntry* seconds_entry_;
  CharWidthEntry* minutes_entry_;
  QCheckBox* every_time_check_;
  QPushButton* start_button_;
  QPushButton* stop_button_;
};

}  // namespace qmrk::ui
