/*
 * A plain-text label that runs its handler when the left button goes down, not on release; other
 * presses, or an empty handler, go to QLabel.
 */
#include "ui/link_label.h"

#include <QMouseEvent>

namespace qmrk {

LinkLabel::LinkLabel(const QString& text, std::function<void()> on_click, QWidget* parent)
    : QLabel(text, parent), on_click_(std::move(on_click)) {
  setTextFormat(Qt::PlainText);
  setStyleSheet("color: blue;");
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && on_click_) {
    on_click_();
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

}  // namespace qmrk
