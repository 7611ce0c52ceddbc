/*
 * Runs a timed stop: arm() turns the entered minutes into a deadline, and countdown_timer() shows
 * what is left of it and schedules its own next run until the deadline passes. Each tick measures
 * against that deadline instead of counting down, so late ticks do not add up. The end then goes
 * to the on_time_up callback and, if the form asks for it, to end_program.
 */
#include "capture/countdown.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "capture/capture_settings_check.h"

namespace qmrk {

namespace {
constexpr auto kTickDelay = std::chrono::milliseconds(1000);
constexpr const char* kNoCountdownText = "Time left: --:--:--";
}  // namespace

std::string clock_digits(double seconds) {
  // Fractions are dropped: 3725.9 becomes 3725, which splits into 1 hour, 125 / 60 = 2 minutes and
  // 5 seconds, giving 01:02:05.
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  const long long hours = whole / 3600;
  const int minutes = static_cast<int>(whole % 3600 / 60);
  const int rest = static_cast<int>(whole % 60);
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02d:%02d", hours, minutes, rest);
  return text;
}

std::string format_time_left(double remaining_seconds) {
  return "Time left: " + clock_digits(remaining_seconds);
}

Countdown::Countdown(CaptureView& view, const CaptureContext& context,
                     std::function<void()> on_time_up, std::function<void()> end_program)
    : view_(view),
      context_(context),
      on_time_up_(std::move(on_time_up)),
      end_program_(std::move(end_program)) {}

void Countdown::toggle_auto_stop() {
  if (context_.form.auto_stop_var.get()) {
    // The check box follows the form value; clearing it does not run this command again.
    if (!arm()) context_.form.auto_stop_var.set(false);
    return;
  }
  halt();
  view_.set_countdown_text(kNoCountdownText);
}

bool Countdown::arm() {
  const std::optional<double> minutes = parse_span_minutes(context_.form.auto_stop_minutes.get());
  // A rejected entry returns before any state changes, so a countdown already running goes on.
  if (!minutes) {
    context_.dialogs.error("Invalid Input", "Please enter a valid number of minutes.");
    return false;
  }
  auto_stop_timer_ = context_.clock.seconds() + *minutes * 60;
  countdown_active_ = true;
  context_.report().countdown_changed();
  countdown_timer();
  return true;
}

void Countdown::halt() {
  const bool was_active = countdown_active_;
  countdown_active_ = false;
  cancel_pending_tick();
  if (was_active) context_.report().countdown_changed();
}

void Countdown::countdown_timer() {
  // Whether run by its timer or called directly, only one tick stays pending.
  cancel_pending_tick();
  if (!countdown_active_ || !auto_stop_timer_) return;
  const double remaining = *auto_stop_timer_ - context_.clock.seconds();
  if (remaining > 0) {
    view_.set_countdown_text(format_time_left(remaining));
    pending_tick_ = context_.timers.start(kTickDelay, [this] {
      // This timer has fired, so its id is forgotten before the next tick cancels whatever is
      // pending.
      pending_tick_ = 0;
      countdown_timer();
    });
    return;
  }
  // Cleared before the callbacks run, so that a halt() made from one of them does not report the
  // change a second time.
  countdown_active_ = false;
  view_.set_countdown_text("Time's up!");
  context_.report().countdown_changed();
  on_time_up_();
  if (context_.form.auto_close_var.get()) end_program_();
}

void Countdown::cancel_pending_tick() {
  context_.timers.cancel(pending_tick_);
  pending_tick_ = 0;
}

}  // namespace qmrk
