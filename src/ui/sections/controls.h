#pragma once

#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace qmrk::ui {

// The small pieces every section of the main window is built of.

// A caption: a label named "caption <text>", read by its text.
QLabel* caption(const QString& text, QWidget* parent);
// A push button named `object_name`, read by its text.
QPushButton* button(const QString& text, const QString& object_name, QWidget* parent);
// Arial, or the desktop's UI font where Arial is not installed.
QFont arial(int points, bool bold = false);
// A row of widgets with no margins and `spacing` pixels between them.
QHBoxLayout* strip(int spacing);
// Shows a text in a label and makes it the label's accessible name; an equal text is not set
// again (a new accessible name is news to assistive tools, even an equal one).
void set_label_text(QLabel* label, const QString& text);

}  // namespace qmrk::ui
