#pragma once

#include <exception>
#include <functional>

#include "core/dialogs.h"
#include "core/form_state.h"

namespace qmrk {

// The single shot of the "Single Shot" button and the global hotkey: the settings check, the
// shot itself, and the box that reports a failure. A message box runs an event loop of its
// own, where further hotkey presses arrive; while a box of a single shot is open they are
// counted in the log and ignored, so a hammered hotkey never stacks box upon box.
class SingleShot {
 public:
  // shoot grabs the screenshot area and saves it, or throws with the reason.
  SingleShot(const FormState& form, Dialogs& dialogs, std::function<void()> shoot);
  SingleShot(const SingleShot&) = delete;
  SingleShot& operator=(const SingleShot&) = delete;

  void take_single_shot();
  // A shot whose file could not be written after take_single_shot() returned: printed and
  // shown in a box as a failure of the shot itself is.
  void report_failure(const std::exception& error);
  bool box_open() const { return box_open_; }

 private:
  const FormState& form_;
  Dialogs& dialogs_;
  std::function<void()> shoot_;
  bool box_open_ = false;
  int ignored_presses_ = 0;  // since the box opened
};

}  // namespace qmrk
