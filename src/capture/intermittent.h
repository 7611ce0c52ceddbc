#pragma once

#include <exception>
#include <optional>

#include "capture/capture_events.h"
#include "capture/capture_view.h"
#include "capture/pass_runner.h"
#include "core/timers.h"

namespace qmrk {

// The timed run of the "Intermittent Capture" section: a capture pass every
// `intermittent_seconds` for `intermittent_minutes`, after which the run ends by itself.
// Pass k is due at start + k x period on the monotonic clock, so the run does not drift; a
// pass that overruns skips the slots it missed instead of piling passes up. A failing pass
// does not end the run; the first failure of a run is shown in one box.
// It runs beside the watch with timers and flags of its own.
class Intermittent {
 public:
  Intermittent(PassRunner& passes, CaptureView& view, const CaptureContext& context);
  Intermittent(const Intermittent&) = delete;
  Intermittent& operator=(const Intermittent&) = delete;

  // The command of "Start Intermittent": validates the capture settings and both numbers,
  // then arms the first pass. Does nothing while a run is active.
  void start_intermittent_capture();
  // The command of "Stop Intermittent": ends the run and cancels the pending pass. Safe in
  // any state. The program's end says so (RunEnd::closing).
  void stop_intermittent_capture(RunEnd end = RunEnd::by_user);
  // Arms the next due pass while a run is active, or ends the run when none is left.
  void schedule_next_capture();

  bool intermittent_active() const { return intermittent_active_; }
  // The pending pass, 0 when none is pending.
  Timers::Id next_capture_job() const { return next_capture_job_; }
  // When the pending pass is due (Clock::seconds()) and its number within the run, counted
  // from 1; none when no pass is pending.
  std::optional<double> next_pass_due() const;
  double next_pass_number() const { return next_slot_; }
  // The passes the run holds.
  double pass_count() const { return pass_count_; }

 private:
  void run_pass(double slot);
  // A failed pass, or a file of one that could not be written: printed, and shown once a run.
  void pass_failed(const std::exception& error);
  void finish_run();
  void cancel_pending_pass();

  PassRunner& passes_;
  CaptureView& view_;
  CaptureContext context_;
  bool intermittent_active_ = false;
  Timers::Id next_capture_job_ = 0;
  double run_start_ = 0;   // Clock::seconds() at the start of the run
  double period_ = 0;      // seconds between passes
  double pass_count_ = 0;  // slots within the run; a double, since tiny periods give huge counts
  double last_slot_ = 0;   // the slot of the last pass that ran, 0 before the first
  double next_slot_ = 0;   // the slot of the pending pass
  bool failure_shown_ = false;
};

}  // namespace qmrk
