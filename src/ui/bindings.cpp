#include "ui/bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <cmath>

namespace qmrk::ui {

namespace {
QString to_qt(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

void bind(QLineEdit* entry, Observable<std::string>& value) {
  entry->setText(to_qt(value.get()));
  QObject::connect(entry, &QLineEdit::textChanged, entry, [&value](const QString& text) {
    std::string typed = text.toStdString();
    if (typed != value.get()) value.set(std::move(typed));
  });
  follow<std::string>(entry, value, [entry](const std::string& text) {
    const QString shown = to_qt(text);
    // Setting equal text would still move the cursor to the end while the user types in the
    // middle.
    if (entry->text() != shown) entry->setText(shown);
  });
}

void bind(QCheckBox* check, Observable<bool>& value) {
  check->setChecked(value.get());
  QObject::connect(check, &QCheckBox::toggled, check, [&value](bool checked) {
    if (checked != value.get()) value.set(checked);
  });
  follow<bool>(check, value, [check](bool checked) {
    if (check->isChecked() != checked) {
      const QSignalBlocker quiet(check);  // a program write is not the user's click
      check->setChecked(checked);
    }
  });
}

void bind(QSlider* slider, Observable<double>& value, int steps_per_unit) {
  const auto position = [steps_per_unit](double v) {
    // NaN and infinity have no integer position, so they show as 0. With 10 steps per unit, 2.34
    // rounds to position 23.
    return std::isfinite(v) ? static_cast<int>(std::lround(v * steps_per_unit)) : 0;
  };
  slider->setValue(position(value.get()));
  QObject::connect(slider, &QSlider::valueChanged, slider,
                   [&value, steps_per_unit, position](int pos) {
                     // Positions are compared, not values: a value of 2.34 stays as it is while
                     // the slider stands at 23, and only a move to 24 writes 2.4.
                     if (pos != position(value.get()))
                       value.set(static_cast<double>(pos) / steps_per_unit);
                   });
  follow<double>(slider, value, [slider, position](double v) {
    if (slider->value() != position(v)) {
      const QSignalBlocker quiet(slider);
      slider->setValue(position(v));
    }
  });
}

void bind(QComboBox* combo, Observable<std::string>& value) {
  QObject::connect(combo, &QComboBox::currentTextChanged, combo, [&value](const QString& text) {
    std::string shown = text.toStdString();
    if (shown != value.get()) value.set(std::move(shown));
  });
  follow<std::string>(combo, value, [combo](const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (combo->currentText() == shown) return;
    const QSignalBlocker quiet(combo);
    const int index = combo->findText(shown);
    // findText() gives -1 for a name not in the list, which clears the selection. Without the
    // blocker that would write an empty string over the value.
    combo->setCurrentIndex(index);
    // A current name that is not offered (one such as __extra__) still shows.
    combo->setPlaceholderText(index < 0 ? shown : QString());
  });
}

namespace {

template <typename Spin, typename Number>
void bind_spin(Spin* spin, Observable<Number>& value) {
  spin->setValue(value.get());
  QObject::connect(spin, &Spin::valueChanged, spin, [&value](Number typed) {
    if (typed != value.get()) value.set(typed);
  });
  follow<Number>(spin, value, [spin](Number shown) {
    if (spin->value() != shown) {
      const QSignalBlocker quiet(spin);
      spin->setValue(shown);
    }
  });
}

}  // namespace

void bind(QSpinBox* spin, Observable<int>& value) { bind_spin(spin, value); }

void bind(QDoubleSpinBox* spin, Observable<double>& value) { bind_spin(spin, value); }

}  // namespace qmrk::ui
