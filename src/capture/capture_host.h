#pragma once

#include <string>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/form_state.h"
#include "core/timers.h"

namespace qmrk {

// The states of the "Start", "Stop" and "Pause" buttons of the Auto Capture section.
//   idle:     Start enabled, Stop disabled, Pause disabled (text "Pause")
//   watching: Start disabled, Stop enabled, Pause enabled (text "Pause")
//   paused:   Start disabled, Stop enabled, Pause enabled (text "Resume")
enum class WatchButtons { idle, watching, paused };

// What the watch, the countdown and the intermittent run need from the application object:
// the capture pass itself and the few widgets they change. Everything else they read from
// the form.
class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  // One complete capture pass. On failure it has already printed its own lines and throws.
  virtual void perform_capture() = 0;
  // Seconds since the last saved capture, on the monotonic clock (Clock::seconds()).
  virtual double seconds_since_last_capture() const = 0;
  virtual void set_watch_buttons(WatchButtons state) = 0;
  virtual void set_countdown_label(const std::string& text) = 0;
  // active: "Start Intermittent" disabled and "Stop Intermittent" enabled; the reverse if not.
  virtual void set_intermittent_buttons(bool active) = 0;
  // Ends the event loop only: the program then ends without the saving that closing the
  // window does.
  virtual void quit_event_loop() = 0;
};

// The application's shared seams, handed to every controller.
struct CaptureContext {
  FormState& form;
  Dialogs& dialogs;
  const Clock& clock;
  Timers& timers;
};

}  // namespace qmrk
