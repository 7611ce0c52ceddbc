#include "capture/single_shot_hotkey.h"

#include <exception>

#include "core/error_report.h"
#include "core/log.h"
#include "platform/global_hotkey.h"
#include "platform/hotkey_combination.h"

namespace qmrk {

SingleShotHotkey::SingleShotHotkey(const FormState& form, Dialogs& dialogs, CaptureView& view)
    : form_(form), dialogs_(dialogs), view_(view) {}

// The registered callback captures this object, so it has to be removed before the object goes.
SingleShotHotkey::~SingleShotHotkey() { remove_registration(); }

void SingleShotHotkey::remove_registration() {
  if (!registered_ || !hotkeys_) return;
  try {
    hotkeys_->remove(*registered_);
  } catch (const std::exception&) {
    // Nothing registered under it: nothing to remove.
  }
  registered_.reset();
}

void SingleShotHotkey::update_shortcut() {
  try {
    const bool ctrl = form_.ctrl_var.get();
    const bool alt = form_.alt_var.get();
    const bool shift = form_.shift_var.get();
    const std::string& key = form_.key_var.get();
    if (key.empty()) {
      // No hotkey now, and the label names none: a name that no longer works would mislead.
      remove_registration();
      reported_refusal_.reset();
      view_.set_shortcut_text(kNoShortcutText);
      return;
    }
    const std::string wanted = platform::combination_text(ctrl, alt, shift, key);
    if (wanted == registered_) {
      reported_refusal_.reset();
      return;
    }
    try {
      if (!hotkeys_) hotkeys_ = platform::make_global_hotkeys();
      hotkeys_->add(wanted, [this] { emit pressed(); });
    } catch (const platform::HotkeysUnavailable& error) {
      current_shortcut_ = wanted;
      view_.set_shortcut_text("none on this desktop: bind \"qmrk --single-shot\" to a key");
      if (unavailable_told_) return;
      unavailable_told_ = true;
      if (notice_.kept_note) notice_.kept_note(kUnavailableNote);
      if (notice_.told && notice_.told()) {
        log_error(std::string("Error registering hotkey: ") + error.what());
        return;
      }
      report_error(dialogs_, "Error registering hotkey: ", "Failed to register hotkey: ", error);
      if (notice_.remember_told) notice_.remember_told();
      return;
    } catch (const std::exception& error) {
      if (reported_refusal_ == wanted) return;
      reported_refusal_ = wanted;
      current_shortcut_ = wanted;
      report_error(dialogs_, "Error registering hotkey: ", "Failed to register hotkey: ", error);
      return;
    }
    remove_registration();
    registered_ = wanted;
    current_shortcut_ = wanted;
    reported_refusal_.reset();
    view_.set_shortcut_text(platform::display_text(ctrl, alt, shift, key));
    print_line("Registered global hotkey: " + wanted);
  } catch (const std::exception& error) {
    log_error(std::string("Error updating shortcut: ") + error.what());
  }
}

}  // namespace qmrk
