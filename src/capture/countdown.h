#pragma once

#include <functional>
#include <optional>
#include <string>

#include "capture/capture_view.h"
#include "capture/pass_runner.h"
#include "core/timers.h"

namespace qmrk {

// The auto-stop countdown: a deadline on the monotonic clock and a once-a-second tick that
// shows the time left. When the time is up it stops the watch (through on_time_up) and, with
// "Close QMRK on completion" checked, ends the program (through end_program). At most one countdown
// runs: arming again moves the deadline and replaces the pending tick.
class Countdown {
 public:
  Countdown(CaptureView& view, const CaptureContext& context, std::function<void()> on_time_up,
            std::function<void()> end_program);
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

  // The command of the "Enable" check box, run after the box has changed.
  void toggle_auto_stop();
  // One tick; re-arms itself every second while time is left.
  void countdown_timer();

  // Reads "Stop after:" and starts a countdown from now, with its first tick at once.
  // Returns false, after the "Invalid Input" box, when the minutes are not a number or
  // longer than kLongestSpanMinutes.
  bool arm();
  // Ends the countdown; the label keeps its last text.
  void halt();

  bool countdown_active() const { return countdown_active_; }
  // The deadline in Clock::seconds(); nothing until a countdown is first armed.
  std::optional<double> auto_stop_timer() const { return auto_stop_timer_; }

 private:
  void cancel_pending_tick();

  CaptureView& view_;
  CaptureContext context_;
  std::function<void()> on_time_up_;
  std::function<void()> end_program_;
  bool countdown_active_ = false;
  std::optional<double> auto_stop_timer_;
  Timers::Id pending_tick_ = 0;
};

// "Time left: HH:MM:SS" for a positive number of seconds; the hours take as many digits as
// they need.
std::string format_time_left(double remaining_seconds);
// The same span as "HH:MM:SS" alone, the whole seconds of a positive number of seconds.
std::string clock_digits(double seconds);

}  // namespace qmrk
