#include "ui/sections/auto_capture_section.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <optional>

#include "ui/advanced_panel.h"
#include "ui/bindings.h"
#include "ui/change_meter.h"
#include "ui/char_width.h"
#include "ui/named.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

AutoCaptureSection::AutoCaptureSection(QWidget* parent) : Section("Auto Capture", parent) {
  QGridLayout* grid = this->grid();
  grid->setColumnStretch(3, 1);
  const auto add_caption = [&](int row, const QString& text) {
    grid->addWidget(caption(text, this), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  };

  add_caption(0, "Sensitivity:");
  auto* sensitivity_strip = strip(10);
  sensitivity_slider_ =
      named(new QSlider(Qt::Horizontal, this), "sensitivity_slider", "Sensitivity:");
  sensitivity_slider_->setRange(1 * kSliderSteps, 100 * kSliderSteps);
  sensitivity_slider_->setSingleStep(kSliderSteps);
  sensitivity_slider_->setPageStep(10 * kSliderSteps);
  sensitivity_slider_->setValue(50 * kSliderSteps);
  sensitivity_slider_->setMinimumWidth(300);
  sensitivity_strip->addWidget(sensitivity_slider_, 1);
  sensitivity_label_ = named(new QLabel("50%", this), "sensitivity_label", "50%");
  sensitivity_strip->addWidget(sensitivity_label_);
  grid->addLayout(sensitivity_strip, 0, 1, 1, 2);

  add_caption(1, "Min Interval (s):");
  interval_entry_ = named(new CharWidthEntry(10, this), "interval_entry", "Min Interval (s):");
  grid->addWidget(interval_entry_, 1, 1, Qt::AlignLeft);

  add_caption(2, "Auto Stop:");
  auto* auto_stop_strip = strip(10);
  auto_stop_check_ = named(new QCheckBox("Enable", this), "auto_stop_check", "Enable");
  auto_stop_strip->addWidget(auto_stop_check_);
  auto_stop_strip->addWidget(caption("Stop after:", this));
  auto_stop_minutes_entry_ =
      named(new CharWidthEntry(5, this), "auto_stop_minutes_entry", "Stop after:");
  auto_stop_strip->addWidget(auto_stop_minutes_entry_);
  auto_stop_strip->addWidget(caption("minutes", this));
  auto_close_check_ = named(new QCheckBox("Close QMRK on completion", this), "auto_close_check",
                            "Close QMRK on completion");
  auto_stop_strip->addWidget(auto_close_check_);
  auto_stop_strip->addStretch(1);
  countdown_label_ =
      named(new QLabel("Time left: --:--:--", this), "countdown_label", "Time left: --:--:--");
  countdown_label_->setContentsMargins(5, 5, 5, 5);
  auto_stop_strip->addWidget(countdown_label_);
  grid->addLayout(auto_stop_strip, 2, 1, 1, 2);

  auto* control_strip = strip(4);
  control_strip->setContentsMargins(0, 10, 0, 10);
  start_button_ = button("Start", "start_button", this);
  stop_button_ = button("Stop", "stop_button", this);
  stop_button_->setEnabled(false);
  pause_button_ = button("Pause", "pause_button", this);
  pause_button_->setEnabled(false);
  single_shot_button_ = button("Single Shot", "single_shot_button", this);
  show_area_button_ = button("Show Area", "show_area_button", this);
  for (QPushButton* b :
       {start_button_, stop_button_, pause_button_, single_shot_button_, show_area_button_}) {
    control_strip->addWidget(b);
  }
  // The live change meter, right below the slider it helps to set.
  change_meter_ = new ChangeMeter(this);
  grid->addWidget(change_meter_, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
  advanced_panel_ = new AdvancedPanel(this);
  control_strip->addWidget(advanced_panel_->options());
  control_strip->addStretch(1);
  // Both reach into the column that takes the spare width, so that neither the advanced part
  // opening nor a larger font moves the rows above them, nor "Advanced" from under the
  // pointer that clicked it.
  grid->addLayout(control_strip, 3, 0, 1, 4);
  grid->addWidget(advanced_panel_->details(), 4, 0, 1, 4);

  connect(start_button_, &QPushButton::clicked, this, &AutoCaptureSection::start_capture_requested);
  connect(stop_button_, &QPushButton::clicked, this, &AutoCaptureSection::stop_capture_requested);
  connect(pause_button_, &QPushButton::clicked, this, &AutoCaptureSection::pause_requested);
  connect(single_shot_button_, &QPushButton::clicked, this,
          &AutoCaptureSection::single_shot_requested);
  connect(show_area_button_, &QPushButton::clicked, this,
          &AutoCaptureSection::show_areas_requested);
  connect(auto_stop_check_, &QCheckBox::clicked, this, &AutoCaptureSection::auto_stop_toggled);
}

void AutoCaptureSection::bind(FormState& form) {
  ui::bind(sensitivity_slider_, form.sensitivity_var, kSliderSteps);
  ui::bind(interval_entry_, form.interval_var);
  ui::bind(auto_stop_check_, form.auto_stop_var);
  ui::bind(auto_stop_minutes_entry_, form.auto_stop_minutes);
  ui::bind(auto_close_check_, form.auto_close_var);
  follow<double>(sensitivity_label_, form.sensitivity_var,
                 [this, &form](double) { update_sensitivity_label(form.sensitivity()); });
  advanced_panel_->bind(form);
  // With an own threshold the slider decides nothing: it says so by standing aside.
  const auto show_slider_in_use = [this](const std::optional<double>& own) {
    sensitivity_slider_->setEnabled(!own);
    sensitivity_label_->setEnabled(!own);
  };
  show_slider_in_use(form.min_changed_percent.get());
  follow<std::optional<double>>(sensitivity_slider_, form.min_changed_percent, show_slider_in_use);
}

void AutoCaptureSection::set_watch_state(WatchButtons state) {
  start_button_->setEnabled(state == WatchButtons::idle);
  stop_button_->setEnabled(state != WatchButtons::idle);
  pause_button_->setEnabled(state != WatchButtons::idle);
  const QString pause_text = state == WatchButtons::paused ? "Resume" : "Pause";
  pause_button_->setText(pause_text);
  pause_button_->setAccessibleName(pause_text);
}

void AutoCaptureSection::set_countdown_text(const std::string& text) {
  set_label_text(countdown_label_, QString::fromStdString(text));
}

void AutoCaptureSection::update_sensitivity_label(int sensitivity) {
  set_label_text(sensitivity_label_, QString::number(sensitivity) + "%");
}

}  // namespace qmrk::ui
