#include "ui/sections/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/font_pass.h"
#include "ui/named.h"

namespace qmrk::ui {

QLabel* caption(const QString& text, QWidget* parent) {
  return named(new QLabel(text, parent), "caption " + text, text);
}

QPushButton* button(const QString& text, const QString& object_name, QWidget* parent) {
  return named(new QPushButton(text, parent), object_name, text);
}

QFont arial(int points, bool bold) { return named_font("Arial", points, bold); }

QHBoxLayout* strip(int spacing) {
  auto* layout = new QHBoxLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

void set_label_text(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
  if (label->accessibleName() != text) label->setAccessibleName(text);
}

}  // namespace qmrk::ui
