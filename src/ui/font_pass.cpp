#include "ui/font_pass.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "settings/window_state.h"
#include "ui/section.h"

namespace qmrk::ui {

namespace {
bool has_own_font(const QWidget& widget) {
  if (keeps_style_font(&widget)) return false;
  return qobject_cast<const QLabel*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
         qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QMenu*>(&widget) ||
         qobject_cast<const QMenuBar*>(&widget);
}
}  // namespace

void apply_font_to_widget(QWidget& widget, const QFont& font) {
  if (has_own_font(widget)) widget.setFont(font);
  for (QObject* child : widget.children()) {
    if (auto* child_widget = qobject_cast<QWidget*>(child))
      apply_font_to_widget(*child_widget, font);
  }
}

void apply_font_scaling(QWidget& main_window, double scale) {
  const QFont default_font("Segoe UI", scaled_font_size(scale));
  const QFont button_font("Segoe UI", scaled_font_size(scale));
  apply_font_to_widget(main_window, default_font);
  QApplication::setFont(button_font, "QPushButton");
}

}  // namespace qmrk::ui
