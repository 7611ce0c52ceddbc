#include "capture/intermittent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "capture/capture_settings_check.h"
#include "core/log.h"
#include "core/number_text.h"

namespace qmrk {

namespace {
// Absorbs rounding in length / period, so that 60 s every 0.1 s makes 600 passes, not 599.
constexpr double kSlotCountTolerance = 1e-9;
// Slots are counted in a double, which counts whole numbers exactly only up to 2^53: past it
// the next slot would be the same as the last, and the run would never end.
constexpr double kMostPasses = 9007199254740992.0;
}  // namespace

Intermittent::Intermittent(PassRunner& passes, CaptureView& view, const CaptureContext& context)
    : passes_(passes), view_(view), context_(context) {}

void Intermittent::start_intermittent_capture() {
  if (intermittent_active_) return;
  if (!validate_capture_settings(context_.form, context_.dialogs)) return;
  const std::optional<double> period = parse_number(context_.form.intermittent_seconds.get());
  if (!period || *period <= 0) {
    context_.dialogs.error("Invalid Input", "Please enter a valid number of seconds.");
    return;
  }
  const std::optional<double> minutes =
      parse_span_minutes(context_.form.intermittent_minutes.get());
  if (!minutes || *minutes <= 0) {
    context_.dialogs.error("Invalid Input", "Please enter a valid number of minutes for the run.");
    return;
  }
  const double pass_count = std::floor(*minutes * 60 / *period + kSlotCountTolerance);
  if (pass_count < 1) {
    context_.dialogs.error("Invalid Input",
                           "Please enter a number of seconds that fits within the run.");
    return;
  }
  if (!(pass_count <= kMostPasses)) {
    context_.dialogs.error("Invalid Input",
                           "Please enter a larger number of seconds: the run would have too many "
                           "passes.");
    return;
  }
  intermittent_active_ = true;
  run_start_ = context_.clock.seconds();
  period_ = *period;
  pass_count_ = pass_count;
  last_slot_ = 0;
  failure_shown_ = false;
  view_.set_intermittent_state(true);
  print_line("Started intermittent capture");
  schedule_next_capture();
  if (intermittent_active_) context_.report().intermittent_started();
}

void Intermittent::stop_intermittent_capture(RunEnd end) {
  const bool was_active = intermittent_active_;
  intermittent_active_ = false;
  cancel_pending_pass();
  view_.set_intermittent_state(false);
  if (!was_active) return;
  print_line("Stopped intermittent capture");
  context_.report().intermittent_ended(end);
  passes_.run_ended();
}

std::optional<double> Intermittent::next_pass_due() const {
  if (next_capture_job_ == 0) return std::nullopt;
  return run_start_ + next_slot_ * period_;
}

void Intermittent::schedule_next_capture() {
  if (!intermittent_active_) return;
  cancel_pending_pass();
  const double now = context_.clock.seconds();
  // The first slot still ahead; never one that already ran, whatever the rounding.
  const double slot = std::max(std::floor((now - run_start_) / period_) + 1, last_slot_ + 1);
  if (slot > pass_count_) {
    finish_run();
    return;
  }
  const auto delay = delay_from_seconds(run_start_ + slot * period_ - now);
  next_slot_ = slot;
  next_capture_job_ = context_.timers.start(delay, [this, slot] {
    next_capture_job_ = 0;
    run_pass(slot);
  });
}

void Intermittent::run_pass(double slot) {
  last_slot_ = slot;
  if (passes_.saving()) {
    print_line("The last capture is still being saved: this intermittent pass is skipped");
  } else {
    const SaveFailed failed = [this](const std::exception& error) { pass_failed(error); };
    try {
      if (context_.form.save_every_time.get()) {
        passes_.perform_saving_capture(failed);
      } else {
        passes_.perform_capture(failed);
      }
    } catch (const std::exception& error) {
      pass_failed(error);
    }
  }
  schedule_next_capture();
}

void Intermittent::pass_failed(const std::exception& error) {
  log_error(std::string("Error in intermittent capture: ") + error.what());
  // One box per run: enough to tell that the run is not saving, without a box per pass.
  if (!failure_shown_) {
    failure_shown_ = true;
    const std::string message = std::string("Intermittent capture error: ") + error.what();
    context_.report().intermittent_failed(message);
    context_.dialogs.error("Error", message);
  }
}

void Intermittent::finish_run() {
  intermittent_active_ = false;
  cancel_pending_pass();
  view_.set_intermittent_state(false);
  print_line("Intermittent capture finished");
  context_.report().intermittent_ended(RunEnd::finished);
  passes_.run_ended();
}

void Intermittent::cancel_pending_pass() {
  context_.timers.cancel(next_capture_job_);
  next_capture_job_ = 0;
}

}  // namespace qmrk
