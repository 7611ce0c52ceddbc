#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_events.h"
#include "capture/privacy_pause.h"
#include "capture/status_view.h"
#include "core/clock.h"
#include "core/form_state.h"
#include "core/timers.h"

namespace qmrk {

struct CaptureControllers;

// "changed 0.42 % — needs more than 51 %", and what a pass without a comparison shows.
std::string change_meter_text(const ChangeReading& reading);

// What the watch, the countdown and the intermittent run are doing, as one always true status
// line, and what each pass found, for the change meter; told to every listener as it changes
// and at least once a second while something runs. Decides which ends deserve a notice on the
// desktop: a run that stops by itself, and with "Notify each capture" every saved file.
class CaptureStatus final : public CaptureEvents {
 public:
  // timers: for the refresh of the line once a second while something runs.
  // The form: its sensitivity and own threshold, whose moves end the hint beside the meter.
  CaptureStatus(FormState& form, const Clock& clock, Timers& timers);
  ~CaptureStatus() override;
  CaptureStatus(const CaptureStatus&) = delete;
  CaptureStatus& operator=(const CaptureStatus&) = delete;

  // The runs whose state the line tells; until then the line reads "Idle".
  void attach(const CaptureControllers& controllers);
  // Listeners are told the current status at once. They must stay until removed.
  void add_listener(StatusListener& listener);
  void remove_all_listeners();
  // None: notices are only printed.
  void set_notices(Notices* notices) { notices_ = notices; }
  // A note on this run of the program (the folder it keeps its data in, a log file it cannot
  // write): on the line after what runs, until the next watch or intermittent run starts.
  void add_program_note(const std::string& note, bool trouble);
  // A note on what this desktop does not offer (no system-wide hotkey): at the end of the
  // line for the whole run.
  void add_lasting_note(const std::string& note);

  // "Idle", "Watching since 14:02 (12 passes, last capture 14:07:31)", "Paused: ...",
  // "Paused while the session is locked: watching since ...",
  // "Auto stop in 00:12:04", "Intermittent: next in 3 s, pass 4 of 120", "Single shot:
  // saving…", joined by " · ",
  // with why the last watch ended by itself until the next start.
  std::string status_line() const;
  Activity activity() const;
  // The line tells of a failure.
  bool trouble() const;
  // What the hint beside the change meter says; empty when it shows nothing.
  const std::string& meter_hint() const { return meter_hint_; }
  // The file saved last in this run of the program.
  const std::optional<std::filesystem::path>& last_capture() const { return last_capture_; }

  void watch_started() override;
  void watch_paused(bool paused) override;
  void watch_ended(RunEnd end, const std::string& reason) override;
  void countdown_changed() override;
  void intermittent_started() override;
  void intermittent_failed(const std::string& reason) override;
  void intermittent_ended(RunEnd end) override;
  void pass_finished(const PassReport& report) override;
  void single_shot_saved(const std::filesystem::path& file) override;
  void single_shots_saving(int count) override;
  void screen_wait(bool waiting) override;
  // "Run after each capture" failed: said in the line until the next start of a watch.
  void after_capture_failed(const std::string& text);
  // What holds the passes for privacy: its reason is on the line while a run lasts. It must
  // stay until the status goes; privacy_changed() when its reason changed between passes.
  void set_privacy_pause(const capture::PrivacyPause* pause) { privacy_ = pause; }
  void privacy_changed() { refresh(); }

 private:
  // What a run showed of its pictures, and the program notes: a start has them seen.
  void clear_notes_at_start();
  // Counts a pass towards the hint beside the meter, or starts the count again.
  void note_left_out(const ChangeReading& reading);
  void forget_left_out();
  void tell_meter_hint(std::string hint);
  // Tells the listeners the line and keeps a refresh pending while something runs.
  void refresh();
  // Keeps a refresh pending while something runs and somebody shows the line; none otherwise.
  void keep_refreshing(bool shown);
  bool something_runs() const;
  // Some listener shows the status now.
  bool status_shown() const;
  // Why the named windows are not looked for here, while a run lasts.
  std::string windows_note() const;
  void announce(const Notice& notice);
  void note_capture(const std::filesystem::path& file);
  std::string last_capture_text() const;

  // The text of a local time, made again only when the time changes: the status line names
  // the same times at every pass.
  class ClockText {
   public:
    explicit ClockText(const char* format) : format_(format) {}
    const std::string& of(const std::tm& time);

   private:
    const char* format_;
    std::optional<std::tm> shown_;
    std::string text_;
  };

  FormState& form_;
  Observable<double>::Subscription sensitivity_moved_ = 0;
  Observable<std::optional<double>>::Subscription own_threshold_moved_ = 0;
  const Clock& clock_;
  Timers& timers_;
  const CaptureControllers* controllers_ = nullptr;
  std::vector<StatusListener*> listeners_;
  Notices* notices_ = nullptr;
  const capture::PrivacyPause* privacy_ = nullptr;
  Timers::Id refresh_tick_ = 0;
  // Local time of the last file a pass saved.
  std::optional<std::tm> last_pass_capture_;
  mutable ClockText watch_start_text_{"%H:%M"};
  mutable ClockText last_pass_capture_text_{"%H:%M:%S"};
  std::optional<std::filesystem::path> last_capture_;
  // Why the last watch ended by itself; kept until the next start.
  std::string watch_note_;
  bool watch_note_trouble_ = false;
  // The first failure of the intermittent run; kept until its next start.
  std::string intermittent_note_;
  bool screen_wait_ = false;
  int single_shots_saving_ = 0;
  std::string after_capture_note_;
  // Why the last significant change was not saved; cleared by the next save or start, shown
  // while the run lasts.
  std::string skip_note_;
  // A saved picture was one colour throughout: said once a run, shown while the run lasts.
  std::string single_colour_note_;
  // The passes of the run could not leave the program's own windows out: where they stand
  // is not known here. Said in the line while the run lasts.
  bool own_windows_unknown_ = false;
  struct ProgramNote {
    std::string text;
    bool trouble;
  };
  std::vector<ProgramNote> program_notes_;
  std::vector<std::string> lasting_notes_;
  // Changes that looked like more than noise but stayed below the threshold, since the last
  // save, start or move of the threshold.
  struct LeftOut {
    std::optional<std::chrono::steady_clock::time_point> first_at;  // of the first one
    int count = 0;
    double largest_percent = 0;
    double threshold_percent = -1;  // the threshold they were left out by
  };
  LeftOut left_out_;
  std::string meter_hint_;
};

}  // namespace qmrk
