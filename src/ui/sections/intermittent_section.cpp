#include "ui/sections/intermittent_section.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/bindings.h"
#include "ui/char_width.h"
#include "ui/named.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

IntermittentSection::IntermittentSection(QWidget* parent)
    : Section("Intermittent Capture", parent) {
  auto* inputs = strip(4);
  inputs->setContentsMargins(5, 5, 5, 5);
  inputs->addWidget(caption("Every", this));
  seconds_entry_ = named(new CharWidthEntry(5, this), "intermittent_seconds_entry", "Every");
  inputs->addWidget(seconds_entry_);
  inputs->addWidget(caption("seconds for", this));
  minutes_entry_ = named(new CharWidthEntry(5, this), "intermittent_minutes_entry", "seconds for");
  inputs->addWidget(minutes_entry_);
  inputs->addWidget(caption("minutes", this));
  every_time_check_ =
      named(new QCheckBox("Save every time", this), "save_every_time_check", "Save every time");
  every_time_check_->setToolTip(
      "Saves the screenshot area at every pass, whether or not the monitor area changed");
  inputs->addSpacing(8);
  inputs->addWidget(every_time_check_);
  inputs->addStretch(1);
  grid()->addLayout(inputs, 0, 0);

  auto* buttons = strip(4);
  buttons->setContentsMargins(5, 5, 5, 5);
  start_button_ = button("Start Intermittent", "start_intermittent_button", this);
  stop_button_ = button("Stop Intermittent", "stop_intermittent_button", this);
  stop_button_->setEnabled(false);
  buttons->addWidget(start_button_);
  buttons->addWidget(stop_button_);
  buttons->addStretch(1);
  grid()->addLayout(buttons, 1, 0);

  connect(start_button_, &QPushButton::clicked, this,
          &IntermittentSection::start_intermittent_requested);
  connect(stop_button_, &QPushButton::clicked, this,
          &IntermittentSection::stop_intermittent_requested);
}

void IntermittentSection::bind(FormState& form) {
  ui::bind(seconds_entry_, form.intermittent_seconds);
  ui::bind(minutes_entry_, form.intermittent_minutes);
  ui::bind(every_time_check_, form.save_every_time);
}

void IntermittentSection::set_intermittent_state(bool active) {
  start_button_->setEnabled(!active);
  stop_button_->setEnabled(active);
}

}  // namespace qmrk::ui
