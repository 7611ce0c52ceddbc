/*
 * Builds a framed box with a heading label above a grid that callers fill through grid(), and
 * turns left clicks on the box's own surface into a signal. Two helpers store and read a mark on a
 * widget as a dynamic property. The heading gets that mark here, so its own font can be told
 * apart.
 */
#include "ui/section.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/font_pass.h"

namespace qmrk::ui {

namespace {
constexpr const char* kKeepStyleFont = "qmrk_keep_style_font";
}

void keep_style_font(QWidget* widget) { widget->setProperty(kKeepStyleFont, true); }

// A widget that was never marked has no such property, which reads as false.
bool keeps_style_font(const QWidget* widget) { return widget->property(kKeepStyleFont).toBool(); }

Section::Section(const QString& heading, QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setObjectName(heading);
  setAccessibleName(heading);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(5, 2, 5, 5);  // inner padding of 5 px
  outer->setSpacing(2);
  heading_ = new QLabel(heading, this);
  heading_->setObjectName(heading + " heading");
  heading_->setAccessibleName(heading);
  heading_->setFont(named_font("Arial", 24, true));
  heading_->setStyleSheet("color: #1a237e;");
  keep_style_font(heading_);
  outer->addWidget(heading_, 0, Qt::AlignLeft);
  grid_ = new QGridLayout();
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(10);
  grid_->setVerticalSpacing(4);
  outer->addLayout(grid_, 1);
}

void Section::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Captions pass their clicks up to us; only the heading and the empty surface count.
    QWidget* under = childAt(event->position().toPoint());
    // childAt() gives null where no child widget covers the point. The base handler below leaves
    // other clicks unaccepted, so they travel on to the parent.
    if (under == nullptr || under == heading_) {
      emit surface_clicked();
      event->accept();
      return;
    }
  }
  QFrame::mousePressEvent(event);
}

}  // namespace qmrk::ui
