#include "ui/font_pass.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "settings/window_state.h"
#include "ui/section.h"

namespace qmrk::ui {

namespace {
bool has_own_font(const QWidget& widget) {
  if (keeps_style_font(&widget)) return false;
  return qobject_cast<const QLabel*>(&widget) || qobject_cast<const QCheckBox*>(&widget) ||
         qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QComboBox*>(&widget) ||
         qobject_cast<const QMenu*>(&widget) || qobject_cast<const QMenuBar*>(&widget) ||
         qobject_cast<const QToolButton*>(&widget);
}

bool is_installed(const QString& family) {
  // Only the family itself counts: the font matcher's substitutes (Liberation Sans for Arial,
  // some sans for Segoe UI) are what the platform's UI font replaces.
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// The application's style with what stands beside a text scaled as the text is: the boxes of
// check boxes and radio buttons, and the room around a button's text. At a large font scale a
// box to click is otherwise a speck beside its caption, and a button's text touches its edges.
class ScaledStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void set_factor(double factor) { factor_ = factor; }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    const int size = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
      case PM_ButtonMargin:
        return static_cast<int>(std::lround(size * factor_));
      default:
        return size;
    }
  }

 private:
  double factor_ = 1.0;
};

void give_rows_font(QComboBox& combo, const QFont& font, int first, int last) {
  for (int row = first; row <= last; ++row) combo.setItemData(row, font, Qt::FontRole);
}
}  // namespace

QFont named_font(const QString& family, int points, bool bold) {
  QFont font =
      is_installed(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(points);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(false);
  return font;
}

void apply_font_to_widget(QWidget& widget, const QFont& font) {
  if (has_own_font(widget)) widget.setFont(font);
  for (QObject* child : widget.children()) {
    if (auto* child_widget = qobject_cast<QWidget*>(child))
      apply_font_to_widget(*child_widget, font);
  }
}

void set_application_font() {
  QApplication::setFont(named_font("Arial", 12));
  auto* style = dynamic_cast<ScaledStyle*>(QApplication::style());
  if (style == nullptr) {
    style = new ScaledStyle(QApplication::style()->name());
    QApplication::setStyle(style);
  }
  style->set_factor(1.0);
}

void apply_font_scaling(QWidget& main_window, double scale) {
  const QFont default_font = named_font("Segoe UI", scaled_font_size(scale));
  const QFont button_font = named_font("Segoe UI", scaled_font_size(scale));
  // Before the fonts, whose change makes every control measure itself again.
  if (auto* style = dynamic_cast<ScaledStyle*>(QApplication::style())) {
    style->set_factor(scaled_font_size(scale) / static_cast<double>(scaled_font_size(1.0)));
  }
  apply_font_to_widget(main_window, default_font);
  QApplication::setFont(button_font, "QPushButton");
}

void set_list_font(QComboBox& combo, const QFont& font) {
  // Styles that draw the open list as a menu take an entry's font from its data, else from the
  // combobox; the view's own font alone would follow the combobox's.
  combo.view()->setFont(font);
  give_rows_font(combo, font, 0, combo.count() - 1);
  QObject::connect(combo.model(), &QAbstractItemModel::rowsInserted, &combo,
                   [&combo, font](const QModelIndex&, int first, int last) {
                     give_rows_font(combo, font, first, last);
                   });
}

}  // namespace qmrk::ui
