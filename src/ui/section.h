#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QGridLayout;

namespace qmrk::ui {

// A labelled section: a framed box with a heading in the section heading style
// (Arial 24 bold, #1a237e) and a grid for its contents. A left click on the section's own
// surface (its heading, border or empty space) emits surface_clicked; a click on a control
// inside it, or on an inner section, does not.
class Section : public QFrame {
  Q_OBJECT
 public:
  Section(const QString& heading, QWidget* parent = nullptr);
  QGridLayout* grid() const { return grid_; }
  QLabel* heading() const { return heading_; }

 signals:
  void surface_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* heading_;
  QGridLayout* grid_;
};

// Marks a widget whose font comes from its style and must survive the font pass.
void keep_style_font(QWidget* widget);
bool keeps_style_font(const QWidget* widget);

}  // namespace qmrk::ui
