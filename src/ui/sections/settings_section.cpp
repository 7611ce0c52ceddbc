#include "ui/sections/settings_section.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <initializer_list>

#include "ui/bindings.h"
#include "ui/font_pass.h"
#include "ui/named.h"
#include "ui/sections/auto_capture_section.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

SettingsSection::SettingsSection(QWidget* parent) : Section("Settings", parent) {
  QGridLayout* grid = this->grid();
  grid->setColumnStretch(1, 1);

  const auto add_caption = [&](int row, const QString& text) {
    grid->addWidget(caption(text, this), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  };
  const auto add_buttons = [&](int row, std::initializer_list<QPushButton*> buttons) {
    auto* group = strip(4);
    for (QPushButton* b : buttons) group->addWidget(b);
    grid->addLayout(group, row, 2, Qt::AlignRight | Qt::AlignVCenter);
  };

  add_caption(0, "Selected Setting:");
  setting_combo_ = named(new QComboBox(this), "setting_combo", "Selected Setting:");
  setting_combo_->setEditable(false);
  // Its width does not follow its longest name: measuring every name of a file of many
  // profiles would hold up the start.
  setting_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setting_combo_->setMinimumContentsLength(12);
  setting_combo_->setFont(arial(18));
  setting_combo_->setStyleSheet("QComboBox { padding: 5px; }");
  set_list_font(*setting_combo_, arial(12));
  grid->addWidget(setting_combo_, 0, 1);
  new_button_ = button("New", "new_button", this);
  delete_button_ = button("Delete", "delete_button", this);
  add_buttons(0, {new_button_, delete_button_});

  add_caption(1, "Save Path:");
  save_path_entry_ = named(new QLineEdit(this), "save_path_entry", "Save Path:");
  grid->addWidget(save_path_entry_, 1, 1);
  browse_button_ = button("Browse", "browse_button", this);
  grid->addWidget(browse_button_, 1, 2, Qt::AlignRight);

  add_caption(2, "Screenshot Area:");
  screenshot_area_entry_ = named(new QLineEdit(this), "screenshot_area_entry", "Screenshot Area:");
  screenshot_area_entry_->setReadOnly(true);
  grid->addWidget(screenshot_area_entry_, 2, 1);
  set_screenshot_button_ = button("Set", "set_screenshot_area_button", this);
  grid->addWidget(set_screenshot_button_, 2, 2, Qt::AlignRight);

  add_caption(3, "Monitor Area:");
  monitor_area_entry_ = named(new QLineEdit(this), "monitor_area_entry", "Monitor Area:");
  monitor_area_entry_->setReadOnly(true);
  grid->addWidget(monitor_area_entry_, 3, 1);
  set_monitor_button_ = button("Set", "set_monitor_area_button", this);
  ignore_area_button_ = button(QStringLiteral("Ignore\u2026"), "ignore_area_button", this);
  ignore_area_button_->setToolTip(
      "Draw a rectangle inside the monitor area whose changes "
      "do not count (a clock, a blinking badge)");
  clear_ignored_button_ = button("Clear Ignored", "clear_ignored_button", this);
  same_as_screenshot_button_ = button("Same as Screenshot", "same_as_screenshot_button", this);
  add_buttons(3, {set_monitor_button_, ignore_area_button_, clear_ignored_button_,
                  same_as_screenshot_button_});

  auto_capture_ = new AutoCaptureSection(this);
  grid->addWidget(auto_capture_, 4, 0, 1, 3);
  grid->setRowStretch(5, 1);  // extra height shows as empty space inside Settings

  connect(setting_combo_, &QComboBox::activated, this, &SettingsSection::setting_picked);
  connect(new_button_, &QPushButton::clicked, this, &SettingsSection::new_setting_requested);
  connect(delete_button_, &QPushButton::clicked, this, &SettingsSection::delete_setting_requested);
  connect(browse_button_, &QPushButton::clicked, this, &SettingsSection::browse_requested);
  connect(set_screenshot_button_, &QPushButton::clicked, this,
          &SettingsSection::set_screenshot_area_requested);
  connect(set_monitor_button_, &QPushButton::clicked, this,
          &SettingsSection::set_monitor_area_requested);
  connect(ignore_area_button_, &QPushButton::clicked, this,
          &SettingsSection::ignore_area_requested);
  connect(clear_ignored_button_, &QPushButton::clicked, this,
          &SettingsSection::clear_ignored_requested);
  connect(same_as_screenshot_button_, &QPushButton::clicked, this,
          &SettingsSection::same_as_screenshot_requested);
}

void SettingsSection::bind(FormState& form) {
  ui::bind(setting_combo_, form.setting_var);
  ui::bind(save_path_entry_, form.save_path_var);
  ui::bind(screenshot_area_entry_, form.screenshot_area_var);
  ui::bind(monitor_area_entry_, form.monitor_area_var);
  const auto show_ignored = [this](const std::vector<std::string>& areas) {
    clear_ignored_button_->setEnabled(!areas.empty());
    QStringList texts;
    for (const std::string& area : areas) texts << QString::fromStdString(area);
    clear_ignored_button_->setToolTip(
        areas.empty() ? QString() : "Ignored: " + texts.join(QStringLiteral("; ")));
  };
  show_ignored(form.ignore_areas.get());
  follow<std::vector<std::string>>(clear_ignored_button_, form.ignore_areas, show_ignored);
  auto_capture_->bind(form);
}

void SettingsSection::set_profile_choices(const std::vector<std::string>& names) {
  const QSignalBlocker quiet(setting_combo_);  // a new list is not the user's pick
  setting_combo_->clear();
  QStringList items;
  items.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& name : names) items.append(QString::fromStdString(name));
  setting_combo_->addItems(items);
  setting_combo_->setCurrentIndex(-1);
}

}  // namespace qmrk::ui
