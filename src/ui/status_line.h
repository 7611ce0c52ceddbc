#pragma once

#include <QLabel>

class QMenuBar;

namespace qmrk::ui {

// The status line: what the program is doing, in the free right end of the menu bar, after
// the menus, so it is always in view and takes no row from the sections below. One line that
// ends in "..." where the room runs out; the whole text is its tooltip and its accessible
// name. Red while it tells of a failure. It is a child of the window, laid over the bar, not
// of the bar: assistive tools see a menu bar's menus only, and a child of the window as any
// other control.
class StatusLine : public QLabel {
  Q_OBJECT
 public:
  // `bar` is a child of `window`.
  StatusLine(QWidget& window, QMenuBar* bar);
  void show_line(const QString& line, bool trouble);
  const QString& line() const { return line_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Fills the room between the last menu and the bar's right end.
  void place();

  QMenuBar* bar_;
  QString line_;
  bool trouble_ = false;
};

}  // namespace qmrk::ui
