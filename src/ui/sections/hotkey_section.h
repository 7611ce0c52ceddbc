#pragma once

#include <QPushButton>
#include <QString>
#include <string>

#include "core/form_state.h"
#include "ui/section.h"

class QCheckBox;
class QLabel;

namespace qmrk::ui {

class CharWidthEntry;

// The key a hotkey service knows by this name ("c", "5", "f9", "home", "page_up", ","), as the
// Key entry shows it ("C", "F9", "home"); empty for a key no hotkey can name (a modifier
// alone, a key of no layout). `key` is a Qt::Key.
QString hotkey_key_name(int key);

// "Record": takes the next key combination pressed (any of Ctrl, Alt and Shift with one key),
// as a shortcut editor does, instead of having the name typed. Pressed again, Escape alone, or
// the focus gone, it ends without one. While it waits it holds the keyboard, so that even the
// combination registered now reaches it.
class RecordButton : public QPushButton {
  Q_OBJECT
 public:
  explicit RecordButton(QWidget* parent = nullptr);
  bool recording() const { return recording_; }
  // Room for the wider of its two texts, so the button keeps its size when it changes.
  QSize sizeHint() const override;

 signals:
  void recorded(bool ctrl, bool alt, bool shift, const QString& key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void begin();
  void end();

  bool recording_ = false;
};

// The "Manual Screen Shot Key Setting" section: the modifiers Ctrl, Alt and Shift, the Key
// entry with "Record" beside it, and the label naming the shortcut that works. Typing in the
// entry changes nothing yet: a name half typed ("F" on the way to "F9") is no hotkey.
class HotkeySection : public Section {
  Q_OBJECT
 public:
  explicit HotkeySection(QWidget* parent);
  // Binds the controls to their form values; the form must outlive the section.
  void bind(FormState& form);
  // The label: "Current Shortcut: <text>".
  void set_shortcut_text(const std::string& text);

 signals:
  // A finished change: a modifier clicked, the Key entry left or confirmed with Enter, or a
  // combination recorded.
  void shortcut_changed();

 private:
  void take_recorded(bool ctrl, bool alt, bool shift, const QString& key);

  QCheckBox* ctrl_check_;
  QCheckBox* alt_check_;
  QCheckBox* shift_check_;
  CharWidthEntry* key_entry_;
  RecordButton* record_button_;
  QLabel* shortcut_label_;
};

}  // namespace qmrk::ui
