#include "ui/char_width.h"

#include <QEvent>

namespace qmrk::ui {

namespace {
int character_width(const QWidget* widget) {
  return widget->fontMetrics().horizontalAdvance(QLatin1Char('0'));
}
}  // namespace

CharWidthEntry::CharWidthEntry(int characters, QWidget* parent)
    : QLineEdit(parent), characters_(characters) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CharWidthEntry::sizeHint() const {
  QSize hint = QLineEdit::sizeHint();
  // With 8 characters and a zero 7 pixels wide this gives 8 * 7 + 10 = 66.
  hint.setWidth(character_width(this) * characters_ + 10);  // frame and text margins
  return hint;
}

void CharWidthEntry::changeEvent(QEvent* event) {
  // Without this the layout would keep the width measured in the old font.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QLineEdit::changeEvent(event);
}

CharWidthButton::CharWidthButton(const QString& text, int characters, QWidget* parent)
    : QPushButton(text, parent), characters_(characters) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CharWidthButton::sizeHint() const {
  QSize hint = QPushButton::sizeHint();
  hint.setWidth(character_width(this) * characters_ + 12);
  return hint;
}

void CharWidthButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QPushButton::changeEvent(event);
}

}  // namespace qmrk::ui
