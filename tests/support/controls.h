#pragma once

// Tests reach the main window's controls as a user's tools do: by object name.
#include <QAction>
#include <QList>
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace qmrk::testing {

// The one control of type Control named object_name inside root. Throws, failing the test
// with the name, when there is none or more than one.
template <typename Control>
Control* control(const QObject& root, const char* object_name) {
  const QList<Control*> found = root.findChildren<Control*>(QString::fromUtf8(object_name));
  if (found.size() != 1) {
    throw std::runtime_error(std::to_string(found.size()) + " controls named " + object_name);
  }
  return found.front();
}

// A menu title or entry as the user reads it: without the "&" that marks its Alt-key letter.
inline QString shown_text(const QAction& action) { return QString(action.text()).remove('&'); }

}  // namespace qmrk::testing
