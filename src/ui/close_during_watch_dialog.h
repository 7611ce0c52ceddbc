#pragma once

#include <QMessageBox>

class QPushButton;

namespace qmrk::ui {

// What the user chose when closing the window during a watch with a tray on the desktop.
enum class CloseChoice { keep_watching, quit, cancel };

// Asks, when the window is closed while a watch (or an intermittent run) goes on and the
// desktop has a tray, whether to keep watching in the tray, quit, or cancel. Modal over the
// main window. "Keep Watching in the Tray" is the default (Return); Escape and the title bar's
// close button are Cancel.
class CloseDuringWatchDialog : public QMessageBox {
  Q_OBJECT
 public:
  explicit CloseDuringWatchDialog(QWidget* main_window);

  // Shows the dialog, waits until it has been answered and returns the answer.
  static CloseChoice ask(QWidget* main_window);

  CloseChoice choice() const;

  QPushButton* keep_watching_button() const { return keep_watching_; }
  QPushButton* quit_button() const { return quit_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  QPushButton* keep_watching_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qmrk::ui
