#pragma once

#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include "capture/capture_events.h"
#include "capture/capture_view.h"
#include "capture/countdown.h"
#include "capture/pass_runner.h"
#include "core/timers.h"

namespace qmrk {

// The automatic watch: a tick every 100 ms on the UI thread, on a fixed deadline from the
// start, that runs a capture pass whenever the minimum interval has gone by since the last
// saved capture; a tick that a long pass overran is skipped and counted. "Stop", the end of the
// countdown and a failed pass end it. While paused no pass runs; the countdown goes on,
// because the user set it as a span of real time.
class Watch {
 public:
  Watch(PassRunner& passes, CaptureView& view, const CaptureContext& context, Countdown& countdown);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The command of "Start": validates, arms the countdown when "Enable" is checked and runs
  // the first tick at once. Does nothing while a watch runs.
  void start_capture();
  // One tick; re-arms itself while the watch runs and is not paused.
  void capture_loop();
  // The command of "Stop"; also ends a paused watch. Safe when no watch runs. The countdown
  // and a failed tick say why the watch ends (reason: what failed).
  void stop_capture(RunEnd end = RunEnd::by_user, const std::string& reason = {});
  // The command of "Pause" / "Resume". Resuming runs a tick at once. Does nothing when no
  // watch runs.
  void toggle_pause();

  bool capture_active() const { return capture_active_; }
  bool paused() const { return paused_; }
  // Local time of the last start, and the passes this watch has started since.
  const std::tm& started_at() const { return started_at_; }
  int passes_run() const { return passes_run_; }
  // Ticks of this watch skipped because a pass was still running at their deadline.
  int ticks_skipped() const { return ticks_skipped_; }

 private:
  void cancel_pending_tick();
  // A failed tick, or a file of its pass that could not be written: the watch ends and says why.
  void fail(const std::exception& error);

  PassRunner& passes_;
  CaptureView& view_;
  CaptureContext context_;
  Countdown& countdown_;
  bool capture_active_ = false;
  bool paused_ = false;
  // Whether this watch has said that its negative minimum interval counts as 0.
  bool negative_interval_reported_ = false;
  // The Min Interval text last read and its number: read again only when the text changes.
  std::string interval_text_;
  std::optional<double> interval_;
  Timers::Id after_id_ = 0;
  std::tm started_at_{};
  int passes_run_ = 0;
  int ticks_skipped_ = 0;
  // The deadline of the tick its timer runs, on the monotonic clock (Clock::seconds()).
  std::optional<double> tick_due_;
};

}  // namespace qmrk
