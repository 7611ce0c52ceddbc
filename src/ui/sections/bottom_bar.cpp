#include "ui/sections/bottom_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/char_width.h"
#include "ui/last_capture_button.h"
#include "ui/named.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

CounterRow::CounterRow(QWidget* parent) : QWidget(parent) {
  setObjectName("counter_row");
  auto* counter = strip(10);
  counter->setContentsMargins(5, 0, 5, 0);
  setLayout(counter);
  captures_label_ = named(new QLabel("Captures: 0", this), "captures_label", "Captures: 0");
  captures_label_->setFont(arial(22, true));
  counter->addWidget(captures_label_);
  reset_counter_button_ = button("Reset Counter", "reset_counter_button", this);
  open_folder_button_ = button("Open Folder", "open_folder_button", this);
  counter->addWidget(reset_counter_button_);
  counter->addWidget(open_folder_button_);
  counter->addStretch(1);
  last_capture_button_ = new LastCaptureButton(this);
  counter->addWidget(last_capture_button_);

  connect(reset_counter_button_, &QPushButton::clicked, this, &CounterRow::reset_count_requested);
  connect(open_folder_button_, &QPushButton::clicked, this, &CounterRow::open_folder_requested);
  connect(last_capture_button_, &QToolButton::clicked, this,
          &CounterRow::open_last_capture_requested);
}

void CounterRow::set_capture_count(int count) {
  set_label_text(captures_label_, "Captures: " + QString::number(count));
}

void CounterRow::show_last_capture(const std::filesystem::path& file) {
  last_capture_button_->show_file(file);
}

QFont link_font(bool underlined) {
  QFont font = arial(30);
  font.setUnderline(underlined);
  return font;
}

HoverLinkLabel::HoverLinkLabel(const QString& text, QWidget* parent)
    : qmrk::LinkLabel(
          text, [this] { emit clicked(); }, parent) {
  setFont(link_font(false));
}

void HoverLinkLabel::enterEvent(QEnterEvent* event) {
  setFont(link_font(true));
  qmrk::LinkLabel::enterEvent(event);
}

void HoverLinkLabel::leaveEvent(QEvent* event) {
  setFont(link_font(false));
  qmrk::LinkLabel::leaveEvent(event);
}

BottomBar::BottomBar(QWidget* parent) : QWidget(parent) {
  setObjectName("bottom_bar");
  auto* bottom = new QGridLayout(this);
  bottom->setContentsMargins(5, 0, 5, 0);
  bottom->setHorizontalSpacing(10);
  link_label_ = named(new HoverLinkLabel("Brindlewick", this), "link_label", "Brindlewick");
  bottom->addWidget(link_label_, 0, 0, Qt::AlignLeft);
  auto* scale_buttons = strip(4);
  scale_down_button_ = named(new CharWidthButton("-", 3, this), "scale_down_button", "-");
  scale_up_button_ = named(new CharWidthButton("+", 3, this), "scale_up_button", "+");
  scale_buttons->addWidget(scale_down_button_);
  scale_buttons->addWidget(scale_up_button_);
  bottom->addLayout(scale_buttons, 0, 1, Qt::AlignRight);
  auto* file_buttons = strip(10);
  save_button_ = button("Save", "save_button", this);
  close_button_ = button("Close", "close_button", this);
  file_buttons->addWidget(save_button_);
  file_buttons->addWidget(close_button_);
  bottom->addLayout(file_buttons, 0, 2, Qt::AlignRight);
  bottom->setColumnStretch(1, 1);

  connect(link_label_, &HoverLinkLabel::clicked, this, &BottomBar::visit_website_requested);
  connect(scale_down_button_, &QPushButton::clicked, this, [this] { emit scale_requested(-0.1); });
  connect(scale_up_button_, &QPushButton::clicked, this, [this] { emit scale_requested(0.1); });
  connect(save_button_, &QPushButton::clicked, this, &BottomBar::save_setting_requested);
  connect(close_button_, &QPushButton::clicked, this, &BottomBar::close_requested);
}

}  // namespace qmrk::ui
