#include "ui/sections/hotkey_section.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/bindings.h"
#include "ui/char_width.h"
#include "ui/named.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

namespace {

const QString kRecordText = "Record";
const QString kRecordingText = QStringLiteral("Press keys\u2026");

}  // namespace

QString hotkey_key_name(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "F" + QString::number(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Space:
      return "space";
    case Qt::Key_Tab:
      return "tab";
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "enter";
    case Qt::Key_Escape:
      return "escape";
    case Qt::Key_Backspace:
      return "backspace";
    case Qt::Key_Home:
      return "home";
    case Qt::Key_End:
      return "end";
    case Qt::Key_Insert:
      return "insert";
    case Qt::Key_Delete:
      return "delete";
    case Qt::Key_PageUp:
      return "page_up";
    case Qt::Key_PageDown:
      return "page_down";
    case Qt::Key_Up:
      return "up";
    case Qt::Key_Down:
      return "down";
    case Qt::Key_Left:
      return "left";
    case Qt::Key_Right:
      return "right";
    case Qt::Key_Print:
      return "print";
    case Qt::Key_Pause:
      return "pause";
    case Qt::Key_ScrollLock:
      return "scroll_lock";
    default:
      break;
  }
  // Digits and punctuation: Qt names them by their character.
  if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde) return QChar(key);
  return {};
}

RecordButton::RecordButton(QWidget* parent) : QPushButton(kRecordText, parent) {
  setObjectName("record_button");
  setAccessibleName(kRecordText);
  setToolTip("Press the next key combination to make it the shortcut");
  setCheckable(true);
  connect(this, &QPushButton::clicked, this, [this] {
    if (recording_) {
      end();
    } else {
      begin();
    }
  });
}

QSize RecordButton::sizeHint() const {
  // Sized by the style for each text, as a push button sizes itself: the style's least width
  // for a button with text can make the shorter text's button the wider one.
  QStyleOptionButton option;
  initStyleOption(&option);
  QSize hint;
  for (const QString& text : {kRecordText, kRecordingText}) {
    option.text = text;
    const QSize contents = fontMetrics().size(Qt::TextShowMnemonic, text);
    option.rect.setSize(contents);
    hint =
        hint.expandedTo(style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this));
  }
  return hint;
}

void RecordButton::begin() {
  recording_ = true;
  setChecked(true);
  setText(kRecordingText);
  setAccessibleName(kRecordingText);
  setFocus(Qt::OtherFocusReason);
  grabKeyboard();
}

void RecordButton::end() {
  if (recording_) releaseKeyboard();
  recording_ = false;
  setChecked(false);
  setText(kRecordText);
  setAccessibleName(kRecordText);
}

void RecordButton::keyPressEvent(QKeyEvent* event) {
  if (!recording_) {
    QPushButton::keyPressEvent(event);
    return;
  }
  event->accept();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool alt = modifiers.testFlag(Qt::AltModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  if (event->key() == Qt::Key_Escape && !ctrl && !alt && !shift) {
    end();
    return;
  }
  // A modifier alone is the start of a combination; a key no hotkey can name is passed over.
  const QString key = hotkey_key_name(event->key());
  if (key.isEmpty()) return;
  end();
  emit recorded(ctrl, alt, shift, key);
}

void RecordButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  end();
}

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
  record_button_ = new RecordButton(this);
  keys->addWidget(record_button_);
  keys->addStretch(1);
  grid()->addLayout(keys, 0, 0);
  shortcut_label_ = named(new QLabel("Current Shortcut: Ctrl+Alt+Shift+C", this), "shortcut_label",
                          "Current Shortcut: Ctrl+Alt+Shift+C");
  shortcut_label_->setContentsMargins(0, 5, 0, 5);
  grid()->addWidget(shortcut_label_, 1, 0, Qt::AlignHCenter);

  connect(key_entry_, &QLineEdit::editingFinished, this, &HotkeySection::shortcut_changed);
  connect(record_button_, &RecordButton::recorded, this, &HotkeySection::take_recorded);
}

void HotkeySection::bind(FormState& form) {
  ui::bind(ctrl_check_, form.ctrl_var);
  ui::bind(alt_check_, form.alt_var);
  ui::bind(shift_check_, form.shift_var);
  ui::bind(key_entry_, form.key_var);
}

void HotkeySection::take_recorded(bool ctrl, bool alt, bool shift, const QString& key) {
  // The controls write the form as they change; the hotkey follows once, for the whole.
  ctrl_check_->setChecked(ctrl);
  alt_check_->setChecked(alt);
  shift_check_->setChecked(shift);
  key_entry_->setText(key);
  emit shortcut_changed();
}

void HotkeySection::set_shortcut_text(const std::string& text) {
  set_label_text(shortcut_label_, "Current Shortcut: " + QString::fromStdString(text));
}

}  // namespace qmrk::ui
