#include "capture/single_shot_hotkey.h"

#include <exception>

#include "core/log.h"
#include "platform/global_hotkey.h"
#include "platform/hotkey_combination.h"

namespace qmrk {

SingleShotHotkey::SingleShotHotkey(const FormState& form, Dialogs& dialogs, CaptureView& view)
    : form_(form), dialogs_(dialogs), view_(view) {}

SingleShotHotkey::~SingleShotHotkey() {
  if (!ever_updated_ || !current_shortcut_ || !hotkeys_) return;
  try {
    hotkeys_->remove(*current_shortcut_);
  } catch (const std::exception&) {
    // Nothing registered under it: nothing to remove.
  }
}

void SingleShotHotkey::update_shortcut() {
  try {
    ever_updated_ = true;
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
    view_.set_shortcut_text(platform::display_text(ctrl, alt, shift, key));
    try {
      if (!hotkeys_) hotkeys_ = platform::make_global_hotkeys();
      hotkeys_->add(*current_shortcut_, [this] { emit pressed(); });
      print_line("Registered global hotkey: " + *current_shortcut_);
    } catch (const std::exception& error) {
      print_line(std::string("Error registering hotkey: ") + error.what());
      dialogs_.error("Error", std::string("Failed to register hotkey: ") + error.what());
    }
  } catch (const std::exception& error) {
    print_line(std::string("Error updating shortcut: ") + error.what());
  }
}

}  // namespace qmrk
