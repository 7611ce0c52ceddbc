#include "ui/status_line.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>

namespace qmrk::ui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  setObjectName("status_line");
  setContentsMargins(10, 0, 6, 0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The regular style, not the smaller one the menu bar may hand its children.
  setFont(QApplication::font());
  show_line("Idle", false);
}

QSize StatusLine::minimumSizeHint() const {
  // Any width will do: the text is shortened to fit.
  return {0, QLabel::minimumSizeHint().height()};
}

void StatusLine::show_line(const QString& line, bool trouble) {
  if (line == line_ && trouble == trouble_) return;
  line_ = line;
  setToolTip(line);
  setAccessibleName(line);
  if (trouble != trouble_ || styleSheet().isEmpty()) {
    trouble_ = trouble;
    setStyleSheet(trouble ? "color: #b71c1c;" : "color: #1a237e;");
  }
  show_elided();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  show_elided();
}

void StatusLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) show_elided();
}

void StatusLine::show_elided() {
  const int room = contentsRect().width();
  const QString shown = room > 0 ? fontMetrics().elidedText(line_, Qt::ElideRight, room) : line_;
  if (text() != shown) setText(shown);
}

}  // namespace qmrk::ui
