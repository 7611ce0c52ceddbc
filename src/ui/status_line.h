#pragma once

#include <QLabel>

namespace qmrk::ui {

// The status line: what the program is doing, in one line that ends in "..." where the room
// runs out; the whole text is its tooltip and its accessible name. Red while it tells of a
// failure.
class StatusLine : public QLabel {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);
  void show_line(const QString& line, bool trouble);
  const QString& line() const { return line_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void show_elided();

  QString line_;
  bool trouble_ = false;
};

}  // namespace qmrk::ui
