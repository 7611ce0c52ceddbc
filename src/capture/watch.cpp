#include "capture/watch.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "capture/capture_files.h"
#include "capture/capture_settings_check.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/paths.h"

namespace qmrk {

namespace {
// Ticks come on a fixed deadline, every 100 ms from the start: a pass's own time does not
// push the next one later.
constexpr double kTickSeconds = 0.1;
}  // namespace

Watch::Watch(PassRunner& passes, CaptureView& view, const CaptureContext& context,
             Countdown& countdown)
    : passes_(passes), view_(view), context_(context), countdown_(countdown) {}

void Watch::start_capture() {
  if (capture_active_) return;
  if (!validate_capture_settings(context_.form, context_.dialogs)) return;
  capture::remove_stale_temporaries(path_from_utf8(context_.form.save_path_var.get()),
                                    std::filesystem::file_time_type::clock::now());
  capture_active_ = true;
  paused_ = false;
  negative_interval_reported_ = false;
  started_at_ = context_.clock.local_time();
  passes_run_ = 0;
  ticks_skipped_ = 0;
  tick_due_.reset();
  view_.set_watch_state(WatchButtons::watching);
  // Before the countdown: one of zero minutes ends the watch while it starts.
  context_.report().watch_started();
  if (context_.form.auto_stop_var.get() && !countdown_.arm()) {
    stop_capture();
    return;
  }
  print_line("Started capture");
  capture_loop();
}

void Watch::capture_loop() {
  // Whether run by its timer or called directly, only one tick stays pending.
  cancel_pending_tick();
  if (!capture_active_ || paused_) return;
  // A tick run directly (the start, a resume) sets the deadlines from now on.
  const double due = tick_due_.value_or(context_.clock.seconds());
  tick_due_.reset();
  try {
    const std::string& interval_text = context_.form.interval_var.get();
    if (interval_text != interval_text_ || !interval_) {
      interval_ = parse_number(interval_text);
      interval_text_ = interval_text;
    }
    const std::optional<double> interval = interval_;
    if (!interval) {
      throw std::invalid_argument("Min Interval is not a number: '" + interval_text + "'");
    }
    if (*interval < 0 && !negative_interval_reported_) {
      // Passes cannot come more often than every tick: a negative interval acts as 0.
      print_line("Min Interval " + interval_text + " is below 0: counting it as 0");
      negative_interval_reported_ = true;
    }
    // While the last saved pass's file is being written, the next pass waits for it.
    if (!passes_.saving() && passes_.seconds_since_last_capture() >= *interval) {
      ++passes_run_;
      passes_.perform_capture([this](const std::exception& error) { fail(error); });
    }
    // The pass lets the toolkit process events, which may have stopped or paused the watch.
    if (!capture_active_ || paused_) return;
    cancel_pending_tick();
    // The next deadline the pass has not already passed; those it overran are skipped.
    const double now = context_.clock.seconds();
    double next = due + kTickSeconds;
    if (next <= now) {
      const auto overrun = static_cast<int>(std::floor((now - next) / kTickSeconds)) + 1;
      ticks_skipped_ += overrun;
      next += overrun * kTickSeconds;
    }
    after_id_ = context_.timers.start(delay_from_seconds(next - now), [this, next] {
      after_id_ = 0;
      tick_due_ = next;
      capture_loop();
    });
  } catch (const std::exception& error) {
    fail(error);
  }
}

void Watch::fail(const std::exception& error) {
  log_error(std::string("Error in capture loop: ") + error.what());
  const std::string message = std::string("Capture error: ") + error.what();
  // A file that failed after "Stop" still ends in the box: it was never saved.
  if (capture_active_) stop_capture(RunEnd::failure, message);
  context_.dialogs.error("Error", message);
}

void Watch::stop_capture(RunEnd end, const std::string& reason) {
  const bool was_active = capture_active_;
  capture_active_ = false;
  paused_ = false;
  view_.set_watch_state(WatchButtons::idle);
  countdown_.halt();
  cancel_pending_tick();
  tick_due_.reset();
  print_line("Stopped capture");
  if (was_active && ticks_skipped_ > 0) {
    print_line("Ticks skipped because a pass overran them: " + std::to_string(ticks_skipped_));
  }
  if (!was_active) return;
  context_.report().watch_ended(end, reason);
  passes_.run_ended();
}

void Watch::toggle_pause() {
  if (!capture_active_) return;
  if (!paused_) {
    paused_ = true;
    cancel_pending_tick();
    view_.set_watch_state(WatchButtons::paused);
    print_line("Paused capture");
    context_.report().watch_paused(true);
    return;
  }
  paused_ = false;
  tick_due_.reset();
  view_.set_watch_state(WatchButtons::watching);
  print_line("Resumed capture");
  context_.report().watch_paused(false);
  capture_loop();
}

void Watch::cancel_pending_tick() {
  context_.timers.cancel(after_id_);
  after_id_ = 0;
}

}  // namespace qmrk
