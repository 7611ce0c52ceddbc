#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "core/observable.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace qmrk::ui {

// Keep a control and its form value in step both ways: every edit of the control writes the
// value at once, and every write of the value shows in the control. Each binding ends with
// its control: once the control is destroyed, writes of the value no longer reach it. The
// value must outlive the control.
void bind(QLineEdit* entry, Observable<std::string>& value);
void bind(QCheckBox* check, Observable<bool>& value);
// The slider holds steps_per_unit positions per unit of the value.
void bind(QSlider* slider, Observable<double>& value, int steps_per_unit);
// The combobox's shown text. Setting it is not a selection by the user.
void bind(QComboBox* combo, Observable<std::string>& value);
// A value outside the spin box's range shows clamped; the value keeps it until the user edits.
void bind(QSpinBox* spin, Observable<int>& value);
void bind(QDoubleSpinBox* spin, Observable<double>& value);

// Runs show after every write of value for as long as widget exists.
template <typename T>
void follow(QObject* widget, Observable<T>& value, std::function<void(const T&)> show) {
  const typename Observable<T>::Subscription id = value.subscribe(std::move(show));
  QObject::connect(widget, &QObject::destroyed, [&value, id] { value.unsubscribe(id); });
}

}  // namespace qmrk::ui
