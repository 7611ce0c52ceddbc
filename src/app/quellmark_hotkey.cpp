// The system-wide hotkey of the single shot.
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>

#include "app/quellmark.h"
#include "core/log.h"
#include "platform/global_hotkey.h"
#include "platform/hotkey_combination.h"
#include "ui/main_window.h"

namespace qmrk {

void Quellmark::update_shortcut() {
  try {
    shortcut_ever_updated_ = true;
    if (current_shortcut_ && hotkeys_) {
      try {
        hotkeys_->remove(*current_shortcut_);
      } catch (const std::exception&) {
        // Removing what is not registered (a refused or already removed one) is harmless.
      }
    }
    const bool ctrl = form_.ctrl_var.get();
    const bool alt = form_.alt_var.get();
    const bool shift = form_.shift_var.get();
    const std::string& key = form_.key_var.get();
    if (key.empty()) return;  // nothing registered now; the label keeps naming the old one
    current_shortcut_ = platform::combination_text(ctrl, alt, shift, key);
    const QString label = "Current Shortcut: " +
                          QString::fromStdString(platform::display_text(ctrl, alt, shift, key));
    root_->shortcut_label->setText(label);
    root_->shortcut_label->setAccessibleName(label);
    try {
      if (!hotkeys_) hotkeys_ = platform::make_global_hotkeys();
      // The service calls back on its own thread: only hand the shot to the UI thread.
      hotkeys_->add(*current_shortcut_, [this] {
        QMetaObject::invokeMethod(
            this, [this] { take_single_shot(); }, Qt::QueuedConnection);
      });
      print_line("Registered global hotkey: " + *current_shortcut_);
    } catch (const std::exception& error) {
      print_line(std::string("Error registering hotkey: ") + error.what());
      dialogs_.error("Error", std::string("Failed to register hotkey: ") + error.what());
    }
  } catch (const std::exception& error) {
    print_line(std::string("Error updating shortcut: ") + error.what());
  }
}

void Quellmark::remove_hotkey_at_teardown() {
  if (!shortcut_ever_updated_ || !current_shortcut_ || !hotkeys_) return;
  try {
    hotkeys_->remove(*current_shortcut_);
  } catch (const std::exception&) {
    // Nothing registered under it: nothing to remove.
  }
}

}  // namespace qmrk
