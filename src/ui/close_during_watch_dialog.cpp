#include "ui/close_during_watch_dialog.h"

#include <QPointer>
#include <QPushButton>

namespace qmrk::ui {

namespace {

QPushButton* named_button(QMessageBox& box, const QString& text, QMessageBox::ButtonRole role,
                          const QString& object_name) {
  QPushButton* button = box.addButton(text, role);
  button->setObjectName(object_name);
  button->setAccessibleName(QString(text).remove('&'));
  return button;
}

}  // namespace

CloseDuringWatchDialog::CloseDuringWatchDialog(QWidget* main_window) : QMessageBox(main_window) {
  setObjectName("close_during_watch_dialog");
  setWindowTitle("Close QMRK");
  setAccessibleName("Close QMRK");
  setIcon(QMessageBox::Question);
  setText("QMRK is watching the screen.");
  setInformativeText(
      "Keep watching in the tray: the window goes, the watch goes on, and the tray icon's menu "
      "shows the window again or exits.\n"
      "Quit: the watch stops, and the window's place and the current setting are saved.");
  keep_watching_ = named_button(*this, "&Keep Watching in the Tray", QMessageBox::AcceptRole,
                                "keep_watching_button");
  quit_ = named_button(*this, "&Quit", QMessageBox::DestructiveRole, "quit_button");
  cancel_ = named_button(*this, "Cancel", QMessageBox::RejectRole, "cancel_button");
  setDefaultButton(keep_watching_);
  setEscapeButton(cancel_);
}

CloseChoice CloseDuringWatchDialog::choice() const {
  if (clickedButton() == keep_watching_) return CloseChoice::keep_watching;
  if (clickedButton() == quit_) return CloseChoice::quit;
  return CloseChoice::cancel;
}

CloseChoice CloseDuringWatchDialog::ask(QWidget* main_window) {
  // On the heap: a close from elsewhere meanwhile (the tray's Exit, a signal) ends the wait and
  // may take the window with the dialog.
  const QPointer<CloseDuringWatchDialog> dialog = new CloseDuringWatchDialog(main_window);
  dialog->exec();
  if (dialog.isNull()) return CloseChoice::cancel;
  const CloseChoice choice = dialog->choice();
  delete dialog.data();
  return choice;
}

}  // namespace qmrk::ui
