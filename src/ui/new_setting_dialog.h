#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <optional>
#include <string>

#include "core/dialogs.h"
#include "settings/settings_map.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qmrk {

// Asks for the name of a new profile. Modal over the main window, which it is centred on; OK
// (or Return) accepts a clean name the map does not hold yet, Cancel (or Escape, or the title
// bar's close button) gives none. Refusals are shown through the dialogs seam and keep it open.
class NewSettingDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 600;
  static constexpr int kHeight = 250;

  NewSettingDialog(QWidget* main_window, const SettingsMap& settings, Dialogs& dialogs);

  // Shows the dialog, waits until it has closed and returns the accepted name.
  static std::optional<std::string> ask(QWidget* main_window, const SettingsMap& settings,
                                        Dialogs& dialogs);

  // Top-left corner that centres the dialog over a main window of this geometry.
  static QPoint position_over(const QRect& main_window);

  // The accepted clean name; none until OK accepted one.
  const std::optional<std::string>& accepted_name() const { return accepted_name_; }

  QLineEdit* name_entry() const { return name_entry_; }
  QPushButton* ok_button() const { return ok_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }

  void on_ok();
  void on_cancel();

 private:
  const SettingsMap& settings_;
  Dialogs& dialogs_;
  QLabel* prompt_ = nullptr;
  QLineEdit* name_entry_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  std::optional<std::string> accepted_name_;
};

}  // namespace qmrk
