#pragma once

#include <exception>
#include <functional>

#include "capture/capture_events.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/form_state.h"
#include "core/timers.h"

namespace qmrk {

// Told on the UI thread that the file of a pass that had already returned could not be
// written.
using SaveFailed = std::function<void(const std::exception& error)>;

// The pass's half of capturing: what the watch and the intermittent run start. Everything
// else they read from the form.
class PassRunner {
 public:
  virtual ~PassRunner() = default;
  // One capture pass. On failure it has already printed its own lines and throws. A pass that
  // saves may return while its file is still being written (saving()); if the writing then
  // fails, "Error during capture: ..." is printed and save_failed is told. While a file is
  // being written no pass runs: perform_capture returns at once.
  virtual void perform_capture(const SaveFailed& save_failed) = 0;
  // A pass that saves the screenshot area whatever changed (a timelapse), still telling what
  // the comparison found. By default the ordinary pass.
  virtual void perform_saving_capture(const SaveFailed& save_failed) {
    perform_capture(save_failed);
  }
  virtual bool saving() const { return false; }
  // A watch or an intermittent run has ended (told after its state says so).
  virtual void run_ended() {}
  // Seconds since the last saved capture, on the monotonic clock (Clock::seconds()).
  virtual double seconds_since_last_capture() const = 0;
};

// The application's shared seams, handed to every controller.
struct CaptureContext {
  FormState& form;
  Dialogs& dialogs;
  const Clock& clock;
  Timers& timers;
  // Who is told what the runs do; nobody when none.
  CaptureEvents* events = nullptr;

  CaptureEvents& report() const {
    static CaptureEvents nobody;
    return events != nullptr ? *events : nobody;
  }
};

}  // namespace qmrk
