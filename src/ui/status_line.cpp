#include "ui/status_line.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace qmrk::ui {

namespace {
// Room kept free after the last menu and before the bar's right end.
constexpr int kGap = 20;
constexpr int kRightMargin = 6;
}  // namespace

StatusLine::StatusLine(QWidget& window, QMenuBar* bar) : QLabel(&window), bar_(bar) {
  setObjectName("status_line");
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The regular style, not the smaller one the menu bar may hand its children.
  setFont(QApplication::font());
  bar_->installEventFilter(this);
  show_line("Idle", false);
  place();
}

void StatusLine::show_line(const QString& line, bool trouble) {
  if (line == line_ && trouble == trouble_ && !styleSheet().isEmpty()) return;
  line_ = line;
  setToolTip(line);
  setAccessibleName(line);
  if (trouble != trouble_ || styleSheet().isEmpty()) {
    trouble_ = trouble;
    setStyleSheet(trouble ? "color: #b71c1c;" : "color: #1a237e;");
  }
  update();
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
        place();
        break;
      case QEvent::FontChange:
      case QEvent::ActionAdded:
      case QEvent::ActionChanged:
      case QEvent::ActionRemoved:
        // The bar lays its menus out anew once it has handled the change.
        QMetaObject::invokeMethod(this, &StatusLine::place, Qt::QueuedConnection);
        break;
      default:
        break;
    }
  }
  return QLabel::eventFilter(watched, event);
}

void StatusLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) place();
}

void StatusLine::place() {
  int menus_end = 0;
  for (QAction* action : bar_->actions()) {
    if (action->isVisible()) menus_end = std::max(menus_end, bar_->actionGeometry(action).right());
  }
  const int left = menus_end + 1 + kGap;
  const QRect bar = bar_->geometry();
  setGeometry(bar.x() + left, bar.y(), std::max(0, bar.width() - left - kRightMargin),
              bar.height());
  // Over the bar, which lies under it.
  raise();
  update();
}

// The line is cut to the room only when it is painted: it changes with every pass, and a
// window that is minimised or covered paints nothing.
void StatusLine::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  const QRect room = contentsRect();
  const QString shown = fontMetrics().elidedText(line_, Qt::ElideRight, std::max(0, room.width()));
  style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                        option.palette, isEnabled(), shown, foregroundRole());
}

}  // namespace qmrk::ui
