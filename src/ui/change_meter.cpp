#include "ui/change_meter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/named.h"

namespace qmrk::ui {

namespace {

const QColor kBelow("#7986cb");
const QColor kAbove("#e65100");
const QColor kSaved("#2e7d32");
const QColor kFailed("#b71c1c");
const QColor kThresholdLine("#1a237e");

// Where a share of changed pixels stands on the bar, from 0 at the bottom to 1 at the top,
// the threshold at one half. Below the threshold the square root keeps small changes in view
// (0.4 % against 51 % still shows); above it the rest of the way up is linear.
double height_of(const ChangeReading& reading) {
  if (!reading.percent_changed) return reading.saved ? 1.0 : 0.0;
  const double percent = std::clamp(*reading.percent_changed, 0.0, 100.0);
  const double threshold = reading.threshold_percent;
  if (percent <= threshold) return threshold <= 0 ? 0.0 : 0.5 * std::sqrt(percent / threshold);
  if (threshold >= 100) return 1.0;
  return 0.5 + 0.5 * (percent - threshold) / (100 - threshold);
}

struct ShownText {
  QString lines;
  bool cut_short = false;
};

// The text as it fits on two lines of the given width. A reading is made of parts joined by
// dashes: the break comes after the last part that fits on the first line, else after the last
// word that does; the second line is cut short with an ellipsis when even that is too little.
ShownText on_two_lines(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) <= width) return {text};
  const QString dash = QStringLiteral(" \u2014 ");
  qsizetype head_end = -1;
  qsizetype rest_start = -1;
  for (qsizetype at = text.indexOf(dash); at > 0; at = text.indexOf(dash, at + 1)) {
    if (metrics.horizontalAdvance(text.left(at)) > width) break;
    head_end = at;
    rest_start = at + dash.size();
  }
  if (head_end < 0) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) first.setLineWidth(width);
    layout.endLayout();
    if (!first.isValid()) return {text};
    head_end = rest_start = first.textStart() + first.textLength();
  }
  const QString rest = text.mid(rest_start).trimmed();
  const QString second = metrics.elidedText(rest, Qt::ElideRight, width);
  return {text.left(head_end).trimmed() + '\n' + second, second != rest};
}

}  // namespace

ChangeBar::ChangeBar(QWidget* parent) : QWidget(parent) {
  setObjectName("change_bar");
  setAccessibleName("no pass yet");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ChangeBar::sizeHint() const {
  const int height = fontMetrics().height() + 2;
  return {static_cast<int>(kPassesShown) * 3 + 4, height};
}

void ChangeBar::add(const ChangeReading& reading) {
  // A full bar of readings all alike looks the same after one more: a still screen watched
  // for long repaints nothing.
  const bool repeats = !readings_.empty() && readings_.back() == reading;
  const bool same_picture =
      repeats && readings_.size() == kPassesShown && equal_at_end_ >= kPassesShown;
  equal_at_end_ = repeats ? std::min(equal_at_end_ + 1, kPassesShown) : 1;
  readings_.push_back(reading);
  if (readings_.size() > kPassesShown) readings_.pop_front();
  if (!same_picture) picture_changed_ = true;
}

void ChangeBar::show_changes() {
  if (!picture_changed_) return;
  picture_changed_ = false;
  update();
}

void ChangeBar::replace_last(const ChangeReading& reading) {
  if (readings_.empty()) {
    add(reading);
    return;
  }
  readings_.back() = reading;
  equal_at_end_ = 1;
  picture_changed_ = true;
}

void ChangeBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.fillRect(rect(), QColor("#fafafa"));
  const QRectF inside = frame.adjusted(1, 1, -1, -1);
  const double column = inside.width() / static_cast<double>(kPassesShown);
  // The newest pass stands at the right end.
  double x = inside.right() - column * static_cast<double>(readings_.size());
  for (const ChangeReading& reading : readings_) {
    const double height = height_of(reading) * inside.height();
    const QRectF bar(x, inside.bottom() - height, std::max(1.0, column - 1), height);
    if (reading.comparison_failed) {
      painter.fillRect(QRectF(x, inside.bottom() - 3, std::max(1.0, column - 1), 3), kFailed);
    } else if (!reading.percent_changed) {
      painter.fillRect(bar, kSaved);
    } else {
      painter.fillRect(bar, reading.above_threshold() ? kAbove : kBelow);
      if (reading.saved) {
        painter.fillRect(QRectF(x, inside.top(), std::max(1.0, column - 1), 3), kSaved);
      }
    }
    x += column;
  }
  QPen line(kThresholdLine);
  line.setStyle(Qt::DashLine);
  painter.setPen(line);
  const double middle = inside.top() + inside.height() / 2;
  painter.drawLine(QPointF(inside.left(), middle), QPointF(inside.right(), middle));
  painter.setPen(QColor("#9e9e9e"));
  painter.drawRect(frame);
}

ChangeMeter::ChangeMeter(QWidget* parent) : QWidget(parent) {
  setObjectName("change_meter");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  rows->addLayout(layout);
  auto* caption = named(new QLabel("Change:", this), "caption Change:", "Change:");
  bar_ = new ChangeBar(this);
  text_ = named(new QLabel(full_text_, this), "change_meter_text", full_text_);
  layout->addWidget(caption);
  layout->addWidget(bar_);
  layout->addWidget(text_);
  // The text has room for two lines of the longest usual reading, whatever it says, so the
  // rows around it stay where they are as the readings change: what a pass adds beyond the
  // first line (an own window left out, a reason not to save) goes on to the second.
  text_->setTextFormat(Qt::PlainText);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  text_->installEventFilter(this);
  fix_text_size();
  // One line, about as wide as the row above it: a wrapped label's height depends on its width,
  // which the sections' grids do not make room for, and would squeeze the rows below.
  hint_ = new QLabel(this);
  hint_->hide();
  rows->addWidget(hint_);
}

bool ChangeMeter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && event->type() == QEvent::FontChange) {
    fix_text_size();
    show_text();
  }
  return QWidget::eventFilter(watched, event);
}

QFont ChangeMeter::widest_text_font() const {
  QFont bold = text_->font();
  bold.setBold(true);
  return bold;
}

void ChangeMeter::fix_text_size() {
  const QFontMetrics metrics(widest_text_font());
  const int width =
      metrics.horizontalAdvance("changed 100.00 % \u2014 needs more than 51 % \u2014 saved");
  const QMargins margins = text_->contentsMargins();
  text_->setFixedSize(width + 4 + margins.left() + margins.right(),
                      2 * metrics.lineSpacing() + margins.top() + margins.bottom());
}

void ChangeMeter::show_text() {
  const ShownText shown =
      on_two_lines(full_text_, widest_text_font(), text_->contentsRect().width());
  if (text_->text() != shown.lines) text_->setText(shown.lines);
  const QString tip = shown.cut_short ? full_text_ : QString();
  if (text_->toolTip() != tip) text_->setToolTip(tip);
}

void ChangeMeter::record_pass(const ChangeReading& reading) {
  if (reading.save_ended) {
    bar_->replace_last(reading);
  } else {
    bar_->add(reading);
  }
}

void ChangeMeter::show_hint(const QString& hint) {
  if (hint_->text() == hint) return;
  hint_->setText(hint);
  hint_->setObjectName(hint);
  hint_->setAccessibleName(hint);
  hint_->setVisible(!hint.isEmpty());
}

void ChangeMeter::show_reading(const ChangeReading& reading, const QString& text) {
  bar_->show_changes();
  // What reads as before is not set again (a new accessible name is news to assistive tools,
  // even an equal one).
  if (bar_->accessibleName() != text) bar_->setAccessibleName(text);
  if (full_text_ != text) {
    full_text_ = text;
    // Said whole, however it is broken on the screen.
    text_->setAccessibleName(text);
    show_text();
  }
  const bool above = reading.above_threshold();
  if (above == shown_above_) return;  // a style sheet is costly to apply at every pass
  shown_above_ = above;
  text_->setStyleSheet(above ? QString("color: %1; font-weight: bold;").arg(kAbove.name())
                             : QString());
}

}  // namespace qmrk::ui
