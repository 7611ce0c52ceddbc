#pragma once

#include "capture/capture_events.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/form_state.h"
#include "core/timers.h"

namespace qmrk {

// The pass's half of capturing: what the watch and the intermittent run start. Everything
// else they read from the form.
class PassRunner {
 public:
  virtual ~PassRunner() = default;
  // One complete capture pass. On failure it has already printed its own lines and throws.
  virtual void perform_capture() = 0;
  // A pass that saves the screenshot area whatever changed (a timelapse), still telling what
  // the comparison found. By default the ordinary pass.
  virtual void perform_saving_capture() { perform_capture(); }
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
