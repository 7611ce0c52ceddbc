#pragma once

#include <string>

#include "core/form_state.h"
#include "ui/section.h"

class QCheckBox;
class QLabel;

namespace qmrk::ui {

class CharWidthEntry;

// The "Manual Screen Shot Key Setting" section: the modifiers Ctrl, Alt and Shift, the Key
// entry, and the label naming the shortcut that works.
class HotkeySection : public Section {
  Q_OBJECT
 public:
  explicit HotkeySection(QWidget* parent);
  // Binds the controls to their form values; the form must outlive the section.
  void bind(FormState& form);
  // The label: "Current Shortcut: <text>".
  void set_shortcut_text(const std::string& text);

 signals:
  // A modifier clicked, or the Key entry left or confirmed with Enter: a finished change.
  void shortcut_changed();
  // A key released in the Key entry: the name may be half typed.
  void shortcut_typed();

 private:
  QCheckBox* ctrl_check_;
  QCheckBox* alt_check_;
  QCheckBox* shift_check_;
  CharWidthEntry* key_entry_;
  QLabel* shortcut_label_;
};

}  // namespace qmrk::ui
