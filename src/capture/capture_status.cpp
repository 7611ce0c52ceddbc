#include "capture/capture_status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "capture/capture_controllers.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/paths.h"

namespace qmrk {

namespace {

const std::string kNone;

constexpr const char* kScreenWaitText = "Waiting for the desktop to share the screen";
constexpr const char* kOwnWindowsUnknownText = "own windows cannot be left out here";

constexpr auto kRefreshDelay = std::chrono::milliseconds(1000);
constexpr const char* kSeparator = " \u00b7 ";
constexpr const char* kDash = " \u2014 ";

// A first run with the written sensitivity misses an ordinary slide change, and nothing says
// why. The hint comes once such changes keep being left out: a few of them, each far above
// the noise of a still screen (a cursor, a clock, a blinking caret stay under a few per cent),
// over several seconds of a watch in which nothing was saved.
constexpr double kNoticeablePercent = 5.0;
constexpr int kLeftOutForHint = 3;
constexpr auto kLeftOutTimeForHint = std::chrono::seconds(10);

std::string local_text(const std::tm& time, const char* format) {
  char text[32];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const std::size_t length = std::strftime(text, sizeof text, format, &time);
  return std::string(text, length);
}

std::string seconds_of(const std::tm& time) { return local_text(time, "%H:%M:%S"); }

// A whole count, which for a run's passes may exceed any integer type.
std::string whole_number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// A percentage with no more decimals than it has: 51, 0.5, 0.25.
std::string short_percent(double value) {
  std::string text = format_two_decimals(value);
  while (text.back() == '0') text.pop_back();
  // The point stops the loop above, so 50.00 becomes "50." and then "50", keeping the zero that
  // belongs to the number.
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string passes_text(int passes) {
  return std::to_string(passes) + (passes == 1 ? " pass" : " passes");
}

// "3 s" under 100 seconds, "00:12:04" beyond.
std::string wait_text(double seconds) {
  // Rounding up keeps a wait from reading "0 s" before it is over: 2.1 seconds left reads "3 s",
  // and an overdue pass reads "0 s". It comes before the comparison, so 99.5 counts as 100 and
  // takes the clock form.
  const double whole = std::ceil(std::max(0.0, seconds));
  if (whole < 100) return whole_number(whole) + " s";
  return clock_digits(whole);
}

std::string file_name(const std::filesystem::path& file) { return path_to_utf8(file.filename()); }

}  // namespace

std::string change_meter_text(const ChangeReading& reading) {
  if (reading.comparison_failed) return std::string("comparison failed") + kDash + "nothing saved";
  const bool for_overlay = reading.hold_reason == HoldReason::overlay;
  if (reading.held) {
    return std::string(for_overlay ? "an area overlay is open" : "own window comes or goes") +
           kDash + "the watch holds";
  }
  if (!reading.paused_for.empty()) return "paused: " + reading.paused_for;
  if (reading.reference_renewed) {
    const char* after = reading.after_pause ? "new reference after the pause"
                        : for_overlay       ? "new reference after the overlay"
                                            : "new reference after own window";
    return std::string(after) + kDash + "nothing saved";
  }
  std::string text;
  if (reading.percent_changed) {
    text = "changed " + format_two_decimals(*reading.percent_changed) + " %" + kDash +
           "needs more than " + short_percent(reading.threshold_percent) + " %";
  } else if (reading.saved || reading.saving) {
    text = "first picture of this area";
  } else if (reading.own_windows_left_out) {
    text = "nothing to compare";
  } else {
    return "no pass yet";
  }
  if (reading.own_windows_left_out) text += std::string(kDash) + "own window left out";
  if (reading.saving) text += std::string(kDash) + "saving…";
  if (reading.saved) text += std::string(kDash) + "saved";
  if (reading.settling) text += std::string(kDash) + "waiting for the area to hold still";
  if (!reading.skipped.empty()) text += std::string(kDash) + "not saved: " + reading.skipped;
  return text;
}

CaptureStatus::CaptureStatus(FormState& form, const Clock& clock, Timers& timers)
    : form_(form), clock_(clock), timers_(timers) {
  // The user has acted on the hint, or chosen otherwise: it has done its work.
  sensitivity_moved_ = form_.sensitivity_var.subscribe([this](double) { forget_left_out(); });
  own_threshold_moved_ = form_.min_changed_percent.subscribe(
      [this](const std::optional<double>&) { forget_left_out(); });
}

CaptureStatus::~CaptureStatus() {
  form_.sensitivity_var.unsubscribe(sensitivity_moved_);
  form_.min_changed_percent.unsubscribe(own_threshold_moved_);
  timers_.cancel(refresh_tick_);
}

void CaptureStatus::attach(const CaptureControllers& controllers) {
  // Only the address is kept, so the controllers must stay alive as long as events or status
  // queries can arrive.
  controllers_ = &controllers;
  refresh();
}

void CaptureStatus::add_listener(StatusListener& listener) {
  listeners_.push_back(&listener);
  listener.set_status_source([this] { refresh(); });
  listener.show_status(status_line(), activity(), trouble());
  if (last_capture_) listener.show_last_capture(*last_capture_);
  if (!meter_hint_.empty()) listener.show_meter_hint(meter_hint_);
  // One that comes while something runs unseen (a tray that appears under a minimised window)
  // is kept up to date from now on.
  keep_refreshing(status_shown());
}

void CaptureStatus::remove_all_listeners() {
  for (StatusListener* listener : listeners_) listener->set_status_source(nullptr);
  listeners_.clear();
  timers_.cancel(refresh_tick_);
  refresh_tick_ = 0;
}

// Judged by the watch alone: a countdown or an intermittent run by itself counts as idle here,
// although something_runs keeps the ticks going for it.
Activity CaptureStatus::activity() const {
  if (controllers_ == nullptr || !controllers_->watch.capture_active()) return Activity::idle;
  return controllers_->watch.paused() ? Activity::paused : Activity::watching;
}

std::string CaptureStatus::windows_note() const {
  return privacy_ != nullptr && something_runs() ? privacy_->windows_note() : std::string();
}

bool CaptureStatus::trouble() const {
  return (!watch_note_.empty() && watch_note_trouble_) || !intermittent_note_.empty() ||
         !windows_note().empty() || (!single_colour_note_.empty() && something_runs()) ||
         std::any_of(program_notes_.begin(), program_notes_.end(),
                     [](const ProgramNote& note) { return note.trouble; });
}

void CaptureStatus::add_program_note(const std::string& note, bool trouble) {
  program_notes_.push_back({note, trouble});
  refresh();
}

bool CaptureStatus::status_shown() const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [](const StatusListener* listener) { return listener->shows_status(); });
}

void CaptureStatus::add_lasting_note(const std::string& note) {
  lasting_notes_.push_back(note);
  refresh();
}

bool CaptureStatus::something_runs() const {
  return controllers_ != nullptr &&
         (controllers_->watch.capture_active() || controllers_->countdown.countdown_active() ||
          controllers_->intermittent.intermittent_active());
}

// The returned reference is to the cached text, which a call with another time overwrites. Each
// time in the line therefore has its own ClockText.
const std::string& CaptureStatus::ClockText::of(const std::tm& time) {
  // The formats show hours, minutes and seconds, nothing else of the time.
  if (!shown_ || shown_->tm_hour != time.tm_hour || shown_->tm_min != time.tm_min ||
      shown_->tm_sec != time.tm_sec) {
    text_ = local_text(time, format_);
    shown_ = time;
  }
  return text_;
}

std::string CaptureStatus::last_capture_text() const {
  // Single shots do not count here: they update last_capture_ but not this time.
  return last_pass_capture_ ? "last capture " + last_pass_capture_text_.of(*last_pass_capture_)
                            : std::string("no capture yet");
}

std::string CaptureStatus::status_line() const {
  std::vector<std::string> parts;
  // Only what runs holds for privacy; a watch paused by the user runs no pass.
  const std::string& privacy = privacy_ != nullptr && something_runs() ? privacy_->reason() : kNone;
  if (controllers_ != nullptr) {
    const Watch& watch = controllers_->watch;
    if (watch.capture_active()) {
      const std::string watching = "since " + watch_start_text_.of(watch.started_at()) + " (" +
                                   passes_text(watch.passes_run()) + ", " + last_capture_text() +
                                   ")";
      if (watch.paused()) {
        parts.push_back("Paused: watching " + watching);
      } else if (!privacy.empty()) {
        parts.push_back("Paused while " + privacy + ": watching " + watching);
      } else {
        parts.push_back("Watching " + watching);
      }
    }
    const Countdown& countdown = controllers_->countdown;
    if (countdown.countdown_active() && countdown.auto_stop_timer()) {
      const double left = std::max(0.0, *countdown.auto_stop_timer() - clock_.seconds());
      parts.push_back("Auto stop in " + clock_digits(left));
    }
    const Intermittent& intermittent = controllers_->intermittent;
    if (intermittent.intermittent_active()) {
      const std::string of_all = "pass " + whole_number(intermittent.next_pass_number()) + " of " +
                                 whole_number(intermittent.pass_count());
      const std::optional<double> due = intermittent.next_pass_due();
      parts.push_back(due ? "Intermittent: next in " + wait_text(*due - clock_.seconds()) + ", " +
                                of_all
                          : "Intermittent: " + of_all + " under way");
      if (!privacy.empty() && (!watch.capture_active() || watch.paused())) {
        parts.insert(parts.end() - 1, "Paused while " + privacy);
      }
    }
  }
  if (single_shots_saving_ == 1) parts.emplace_back("Single shot: saving…");
  if (single_shots_saving_ > 1) {
    parts.push_back(whole_number(single_shots_saving_) + " single shots: saving…");
  }
  // The answer the watch, the run or the shot waits for comes first.
  if (screen_wait_) parts.insert(parts.begin(), kScreenWaitText);
  if (parts.empty()) parts.emplace_back("Idle");
  if (activity() == Activity::idle && !watch_note_.empty()) parts.push_back(watch_note_);
  if (!intermittent_note_.empty()) parts.push_back(intermittent_note_);
  if (!after_capture_note_.empty()) parts.push_back(after_capture_note_);
  if (const std::string note = windows_note(); !note.empty()) parts.push_back(note);
  // What the pictures of a run were like belongs to the run: a stopped one reads as before.
  if (something_runs()) {
    if (!skip_note_.empty()) parts.push_back(skip_note_);
    if (!single_colour_note_.empty()) parts.push_back(single_colour_note_);
    if (own_windows_unknown_) parts.emplace_back(kOwnWindowsUnknownText);
  }
  for (const ProgramNote& note : program_notes_) parts.push_back(note.text);
  parts.insert(parts.end(), lasting_notes_.begin(), lasting_notes_.end());
  std::string line = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) line += kSeparator + parts[i];
  return line;
}

void CaptureStatus::refresh() {
  // Nobody shows it (the window minimised): it is told once somebody shows it again, and until
  // then no tick wakes the program for it.
  const bool shown = status_shown();
  if (shown) {
    const std::string line = status_line();
    const Activity now = activity();
    const bool troubled = trouble();
    for (StatusListener* listener : listeners_) listener->show_status(line, now, troubled);
  }
  keep_refreshing(shown);
}

void CaptureStatus::keep_refreshing(bool shown) {
  if (!something_runs() || !shown) {
    timers_.cancel(refresh_tick_);
    refresh_tick_ = 0;
  } else if (refresh_tick_ == 0 && !listeners_.empty()) {
    refresh_tick_ = timers_.start(kRefreshDelay, [this] {
      refresh_tick_ = 0;
      refresh();
    });
  }
}

void CaptureStatus::announce(const Notice& notice) {
  print_line("Notice: " + notice.summary + ": " + notice.body);
  if (notices_ != nullptr) notices_->notify(notice);
}

void CaptureStatus::note_capture(const std::filesystem::path& file) {
  last_capture_ = file;
  for (StatusListener* listener : listeners_) listener->show_last_capture(file);
}

void CaptureStatus::clear_notes_at_start() {
  skip_note_.clear();
  single_colour_note_.clear();
  own_windows_unknown_ = false;
  program_notes_.clear();
  forget_left_out();
}

void CaptureStatus::tell_meter_hint(std::string hint) {
  if (hint == meter_hint_) return;
  meter_hint_ = std::move(hint);
  for (StatusListener* listener : listeners_) listener->show_meter_hint(meter_hint_);
}

void CaptureStatus::forget_left_out() {
  left_out_ = LeftOut{};
  tell_meter_hint({});
}

void CaptureStatus::note_left_out(const ChangeReading& reading) {
  if (reading.saved || reading.saving) {
    forget_left_out();
    return;
  }
  if (reading.threshold_percent != left_out_.threshold_percent) {
    forget_left_out();
    left_out_.threshold_percent = reading.threshold_percent;
  }
  // Only what the threshold alone kept from being saved counts.
  if (!reading.percent_changed || reading.above_threshold() ||
      *reading.percent_changed < kNoticeablePercent) {
    return;
  }
  const auto now = clock_.monotonic_now();
  if (!left_out_.first_at) left_out_.first_at = now;
  ++left_out_.count;
  left_out_.largest_percent = std::max(left_out_.largest_percent, *reading.percent_changed);
  if (left_out_.count >= kLeftOutForHint && now - *left_out_.first_at >= kLeftOutTimeForHint) {
    tell_meter_hint("changes of up to " + short_percent(left_out_.largest_percent) +
                    " % were left out; move the slider to the right to catch them");
  }
}

void CaptureStatus::after_capture_failed(const std::string& text) {
  after_capture_note_ = text;
  refresh();
}

void CaptureStatus::watch_started() {
  after_capture_note_.clear();
  clear_notes_at_start();
  watch_note_.clear();
  watch_note_trouble_ = false;
  refresh();
}

void CaptureStatus::watch_paused(bool /*paused*/) { refresh(); }

void CaptureStatus::watch_ended(RunEnd end, const std::string& reason) {
  const std::string at = seconds_of(clock_.local_time());
  const int passes = controllers_ != nullptr ? controllers_->watch.passes_run() : 0;
  if (end == RunEnd::auto_stop) {
    watch_note_ = "Auto stop ended the watch at " + at;
    watch_note_trouble_ = false;
    announce({Notice::Kind::run_ended, "QMRK stopped watching",
              "Auto stop: the time was up at " + at + " after " + passes_text(passes) + "; " +
                  last_capture_text() + "."});
  } else if (end == RunEnd::failure) {
    watch_note_ = "Watch stopped at " + at + ": " + reason;
    watch_note_trouble_ = true;
    announce({Notice::Kind::trouble, "QMRK stopped watching", reason + " (at " + at + ")"});
  } else {
    watch_note_.clear();
    watch_note_trouble_ = false;
  }
  forget_left_out();
  refresh();
}

void CaptureStatus::countdown_changed() { refresh(); }

void CaptureStatus::intermittent_started() {
  clear_notes_at_start();
  intermittent_note_.clear();
  refresh();
}

void CaptureStatus::intermittent_failed(const std::string& reason) {
  // A failure need not end the run: the note stands beside the progress text, and stays after the
  // end because intermittent_ended does not clear it.
  intermittent_note_ = reason;
  announce({Notice::Kind::trouble, "QMRK: intermittent capture is failing", reason});
  refresh();
}

void CaptureStatus::intermittent_ended(RunEnd end) {
  forget_left_out();
  if (end == RunEnd::finished && controllers_ != nullptr) {
    announce({Notice::Kind::run_ended, "QMRK finished intermittent capture",
              "All " + whole_number(controllers_->intermittent.pass_count()) + " passes ran; " +
                  last_capture_text() + "."});
  }
  refresh();
}

void CaptureStatus::pass_finished(const PassReport& report) {
  ChangeReading reading;
  if (report.changed_pixels && report.total_pixels > 0) {
    reading.percent_changed = static_cast<double>(*report.changed_pixels) /
                              static_cast<double>(report.total_pixels) * 100.0;
  }
  reading.threshold_percent = report.threshold_percent;
  reading.saving = report.saving;
  reading.save_ended = report.save_ended;
  reading.saved = report.saved;
  reading.comparison_failed = report.comparison_failed;
  reading.own_windows_left_out = report.own_windows_left_out;
  reading.held = report.held;
  reading.paused_for = report.paused_for;
  reading.reference_renewed = report.reference_renewed;
  reading.hold_reason = report.hold_reason;
  reading.after_pause = report.after_pause;
  reading.skipped = report.skipped;
  reading.settling = report.settling;
  // The text only for a listener that shows it now (a minimised window makes its own later).
  const bool shown = status_shown();
  const std::string text = shown ? change_meter_text(reading) : std::string();
  for (StatusListener* listener : listeners_) listener->show_pass(reading, text);
  note_left_out(reading);
  if (!report.held) own_windows_unknown_ = report.own_windows_unknown;
  if (!report.skipped.empty()) skip_note_ = "Not saved: " + report.skipped;
  if (report.saved) {
    skip_note_.clear();
    if (report.single_colour && single_colour_note_.empty()) {
      single_colour_note_ = file_name(report.file) + " is a single colour";
      announce({Notice::Kind::trouble, "QMRK saved a single-colour picture",
                file_name(report.file) +
                    " is one colour throughout (a protected video or a screen saver?); "
                    "\"Skip single-colour pictures\" in Advanced leaves such pictures out."});
    }
    last_pass_capture_ = clock_.local_time();
    note_capture(report.file);
    if (form_.notify_each_capture.get()) {
      ChangeReading unsaid = reading;  // the notice itself says it saved
      unsaid.saved = false;
      const std::string found =
          reading.percent_changed ? std::string(kDash) + change_meter_text(unsaid) : "";
      announce({Notice::Kind::capture, "QMRK saved a capture", file_name(report.file) + found});
    }
  }
  refresh();
}

void CaptureStatus::screen_wait(bool waiting) {
  screen_wait_ = waiting;
  refresh();
}

void CaptureStatus::single_shots_saving(int count) {
  if (count == single_shots_saving_) return;
  single_shots_saving_ = count;
  refresh();
}

void CaptureStatus::single_shot_saved(const std::filesystem::path& file) {
  note_capture(file);
  if (form_.notify_each_capture.get()) {
    announce({Notice::Kind::capture, "QMRK saved a single shot", file_name(file)});
  }
}

}  // namespace qmrk
