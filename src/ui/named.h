#pragma once

#include <QString>

namespace qmrk::ui {

// Every control carries an object name for automation and its visible text (for an entry,
// its caption) as accessible name for screen readers.
template <typename W>
W* named(W* widget, const QString& object_name, const QString& accessible_name) {
  widget->setObjectName(object_name);
  widget->setAccessibleName(accessible_name);
  return widget;
}

}  // namespace qmrk::ui
