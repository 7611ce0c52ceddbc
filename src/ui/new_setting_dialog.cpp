/*
 * Runs a modal prompt that yields either a checked profile name or nothing. ask() builds the
 * dialog on the stack and blocks in exec(), while the button clicks arrive at on_ok() and
 * on_cancel(). The two sides share accepted_name_, which on_ok() fills just before closing and
 * ask() reads once the loop has ended. The settings map and the dialogs are held by reference, so
 * both must outlive the dialog.
 */
#include "ui/new_setting_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/new_setting_name.h"

namespace qmrk {
namespace {

constexpr int kSpace = 20;
constexpr int kButtonSpace = 10;

QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(object_name);
  button->setAccessibleName(text);
  // Return belongs to OK wherever the focus is, so no button takes it for itself.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

NewSettingDialog::NewSettingDialog(QWidget* main_window, const SettingsMap& settings,
                                   Dialogs& dialogs)
    : QDialog(main_window), settings_(settings), dialogs_(dialogs) {
  setObjectName("new_setting_dialog");
  setWindowTitle("New Setting");
  setAccessibleName("New Setting");
  setWindowModality(Qt::ApplicationModal);
  // The fixed size keeps position_over() right, since it centres by these same constants and not
  // by the actual size.
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSpace, kSpace, kSpace, kSpace);
  layout->setSpacing(0);

  const QString prompt_text = "Enter Name for New Setting";
  prompt_ = new QLabel(prompt_text, this);
  prompt_->setObjectName("new_setting_prompt");
  prompt_->setAccessibleName(prompt_text);
  prompt_->setFont(QFont("Arial", 24, QFont::Bold));
  layout->addWidget(prompt_);
  layout->addSpacing(kSpace);

  name_entry_ = new QLineEdit(this);
  name_entry_->setObjectName("new_setting_name_entry");
  name_entry_->setAccessibleName(prompt_text);
  name_entry_->setFont(QFont("Arial", 20));
  layout->addWidget(name_entry_);
  layout->addSpacing(kSpace);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  buttons->addStretch(1);
  ok_button_ = make_button("OK", "new_setting_ok_button", this);
  // With auto-default off on both buttons, this makes Return in the name entry click OK.
  ok_button_->setDefault(true);
  cancel_button_ = make_button("Cancel", "new_setting_cancel_button", this);
  buttons->addSpacing(kButtonSpace);
  buttons->addWidget(ok_button_);
  buttons->addSpacing(2 * kButtonSpace);
  buttons->addWidget(cancel_button_);
  buttons->addSpacing(kButtonSpace);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addSpacing(kSpace);
  layout->addStretch(1);

  connect(ok_button_, &QPushButton::clicked, this, &NewSettingDialog::on_ok);
  connect(cancel_button_, &QPushButton::clicked, this, &NewSettingDialog::on_cancel);

  if (main_window) move(position_over(main_window->geometry()));
  name_entry_->setFocus();
}

// Integer arithmetic on the given geometry: a 1000 by 800 window at (100, 100) gives x = 100 + 500
// - 300 = 300 and y = 100 + 400 - 125 = 375.
QPoint NewSettingDialog::position_over(const QRect& main_window) {
  return {main_window.x() + main_window.width() / 2 - kWidth / 2,
          main_window.y() + main_window.height() / 2 - kHeight / 2};
}

void NewSettingDialog::on_ok() {
  const NewNameCheck check = check_new_setting_name(name_entry_->text().toStdString(), settings_);
  if (check.error) {
    dialogs_.error("Error", *check.error);
    return;
  }
  // A check with neither an error nor a name leaves the dialog open without a message.
  if (!check.accepted) return;
  accepted_name_ = check.accepted;
  accept();
}

// Escape and the title bar reach reject() without passing here; the name is empty then too, as
// only on_ok() sets it.
void NewSettingDialog::on_cancel() {
  accepted_name_.reset();
  reject();
}

std::optional<std::string> NewSettingDialog::ask(QWidget* main_window, const SettingsMap& settings,
                                                 Dialogs& dialogs) {
  NewSettingDialog dialog(main_window, settings, dialogs);
  // The result code is not needed: an empty name already means cancelled. The return copies the
  // name before the dialog is destroyed.
  dialog.exec();
  return dialog.accepted_name();
}

}  // namespace qmrk
