#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
  // What the shortcut label names while no hotkey is set: "Current Shortcut: none".
  static constexpr const char* kNoShortcutText = "none";

  SingleShotHotkey(const FormState& form, Dialogs& dialogs, CaptureView& view);
  ~SingleShotHotkey() override;

  // Registers the combination of Ctrl, Alt, Shift and Key, once the user has finished the
  // change (a modifier clicked, the entry left or Enter pressed, a combination recorded), never
  // for a name half typed. Only once it is registered does the previous one go and the
  // shortcut label name the new one, so the label always names the hotkey that works. An
  // empty key removes the registration, and the label says that none is set. A refused
  // combination keeps the previous one working; it is printed and shown in a box, once until
  // the combination changes.
  void update_shortcut();
  // Where the desktop has no system-wide hotkeys at all: whether the user was told already
  // (in an earlier run), and how to remember that the user now was. The box comes once; after
  // that the line is printed and the shortcut label says it. Every run hands kept_note
  // kUnavailableNote once, for the lines that keep saying it (the status, About).
  struct UnavailableNotice {
    std::function<bool()> told;
    std::function<void()> remember_told;
    std::function<void(const std::string& note)> kept_note;
  };
  static constexpr const char* kUnavailableNote =
      "No system-wide hotkey on this desktop: bind \"qmrk --single-shot\" to a key";
  void set_unavailable_notice(UnavailableNotice notice) { notice_ = std::move(notice); }
  // The combination text last registered, or last refused with a box; none before the first.
  const std::optional<std::string>& current_shortcut() const { return current_shortcut_; }

 signals:
  // A press of the registered combination. Emitted on the hotkey service's own thread:
  // connect it queued, to a receiver on the UI thread.
  void pressed();

 private:
  void remove_registration();

  const FormState& form_;
  Dialogs& dialogs_;
  CaptureView& view_;
  std::unique_ptr<platform::GlobalHotkeys> hotkeys_;
  std::optional<std::string> current_shortcut_;
  // What the hotkey service holds for us now.
  std::optional<std::string> registered_;
  // The refused combination whose box was shown, so that it is shown once.
  std::optional<std::string> reported_refusal_;
  UnavailableNotice notice_;
  bool unavailable_told_ = false;
};

}  // namespace qmrk
