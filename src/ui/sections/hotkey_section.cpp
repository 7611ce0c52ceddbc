#include "ui/sections/hotkey_section.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/bindings.h"
#include "ui/char_width.h"
#include "ui/named.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

HotkeySection::HotkeySection(QWidget* parent) : Section("Manual Screen Shot Key Setting", parent) {
  auto* keys = strip(10);
  keys->setContentsMargins(5, 5, 5, 5);
  ctrl_check_ = named(new QCheckBox("Ctrl", this), "ctrl_check", "Ctrl");
  alt_check_ = named(new QCheckBox("Alt", this), "alt_check", "Alt");
  shift_check_ = named(new QCheckBox("Shift", this), "shift_check", "Shift");
  for (QCheckBox* check : {ctrl_check_, alt_check_, shift_check_}) {
    check->setChecked(true);
    keys->addWidget(check);
    connect(check, &QCheckBox::clicked, this, &HotkeySection::shortcut_changed);
  }
  keys->addWidget(caption("Key:", this));
  key_entry_ = named(new CharWidthEntry(5, this), "key_entry", "Key:");
  key_entry_->setFont(arial(14));
  keys->addWidget(key_entry_);
  keys->addStretch(1);
  grid()->addLayout(keys, 0, 0);
  shortcut_label_ = named(new QLabel("Current Shortcut: Ctrl+Alt+Shift+C", this), "shortcut_label",
                          "Current Shortcut: Ctrl+Alt+Shift+C");
  shortcut_label_->setContentsMargins(0, 5, 0, 5);
  grid()->addWidget(shortcut_label_, 1, 0, Qt::AlignHCenter);

  connect(key_entry_, &CharWidthEntry::key_released, this, &HotkeySection::shortcut_typed);
  connect(key_entry_, &QLineEdit::editingFinished, this, &HotkeySection::shortcut_changed);
}

void HotkeySection::bind(FormState& form) {
  ui::bind(ctrl_check_, form.ctrl_var);
  ui::bind(alt_check_, form.alt_var);
  ui::bind(shift_check_, form.shift_var);
  ui::bind(key_entry_, form.key_var);
}

void HotkeySection::set_shortcut_text(const std::string& text) {
  set_label_text(shortcut_label_, "Current Shortcut: " + QString::fromStdString(text));
}

}  // namespace qmrk::ui
