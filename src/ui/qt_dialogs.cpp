/*
 * Shows message boxes that block until answered, each parented to the window the user is working
 * in.
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace qmrk::ui {

namespace {

// The modal widget comes first, so a message raised from an open dialog sits over that dialog and
// not over the window behind it. Null when no window is active, which leaves the box without a
// parent.
QWidget* owner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

void show_box(QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, owner());
  box.setObjectName("message_box");
  box.exec();
}

}  // namespace

void QtDialogs::error(const std::string& title, const std::string& text) {
  show_box(QMessageBox::Critical, title, text);
}

void QtDialogs::warning(const std::string& title, const std::string& text) {
  show_box(QMessageBox::Warning, title, text);
}

void QtDialogs::information(const std::string& title, const std::string& text) {
  show_box(QMessageBox::Information, title, text);
}

bool QtDialogs::ask_yes_no(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, owner());
  box.setObjectName("question_box");
  // Escape counts as No in a Yes/No box, so dismissing the question gives false.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace qmrk::ui
