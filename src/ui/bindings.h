#pragma once

#include <string>

#include "core/observable.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

namespace qmrk::ui {

// Keep a control and its form value in step both ways: every edit of the control writes the
// value at once, and every write of the value shows in the control.
void bind(QLineEdit* entry, Observable<std::string>& value);
void bind(QCheckBox* check, Observable<bool>& value);
// The slider holds steps_per_unit positions per unit of the value.
void bind(QSlider* slider, Observable<double>& value, int steps_per_unit);
// The combobox's shown text. Setting it is not a selection by the user.
void bind(QComboBox* combo, Observable<std::string>& value);

}  // namespace qmrk::ui
