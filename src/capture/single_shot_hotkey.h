#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_view.h"
#include "core/dialogs.h"
#include "core/form_state.h"

namespace qmrk {

namespace platform {
class GlobalHotkeys;
}

// The system-wide hotkey of the single shot, built from the shortcut section's values. The
// registration is removed when this object goes.
class SingleShotHotkey final : public QObject {
  Q_OBJECT
 public:
  SingleShotHotkey(const FormState& form, Dialogs& dialogs, CaptureView& view);
  ~SingleShotHotkey() override;

  // Replaces the registration by the combination of Ctrl, Alt, Shift and Key, and names it in
  // the shortcut label. An empty key registers nothing and leaves the label as it is. A
  // refused combination is printed and shown in a box.
  void update_shortcut();
  // The combination text last built, registered or not; none before the first.
  const std::optional<std::string>& current_shortcut() const { return current_shortcut_; }

 signals:
  // A press of the registered combination. Emitted on the hotkey service's own thread:
  // connect it queued, to a receiver on the UI thread.
  void pressed();

 private:
  const FormState& form_;
  Dialogs& dialogs_;
  CaptureView& view_;
  std::unique_ptr<platform::GlobalHotkeys> hotkeys_;
  std::optional<std::string> current_shortcut_;
  bool ever_updated_ = false;
};

}  // namespace qmrk
