#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "capture/capture_events.h"

namespace qmrk {

// What the program is doing, for the tray icon's picture.
enum class Activity { idle, watching, paused };

// What the change meter shows of one pass.
struct ChangeReading {
  // The share of changed pixels, in percent; none when nothing was compared.
  std::optional<double> percent_changed;
  double threshold_percent = 0;  // the share the change had to exceed
  bool saved = false;
  bool comparison_failed = false;
  bool own_windows_left_out = false;
  bool held = false;
  std::string paused_for = {};  // the pass held for privacy: why
  bool reference_renewed = false;
  bool after_pause = false;  // the reference renewed after a pause for privacy
  HoldReason hold_reason = HoldReason::overlay;
  // Why a significant change was not saved; empty otherwise.
  std::string skipped = {};
  // A significant change waits for the area to hold still before it is saved.
  bool settling = false;
  bool saving = false;  // the file is being written
  // The same pass again, now that its file is written or has failed: it replaces the last.
  bool save_ended = false;
  bool above_threshold() const { return percent_changed && *percent_changed > threshold_percent; }
  bool operator==(const ChangeReading&) const = default;
};

// Who shows the status: the main window, the tray icon. Every method has an empty default.
class StatusListener {
 public:
  virtual ~StatusListener() = default;
  // The status line, always true; `trouble` when it tells of a failure.
  virtual void show_status(const std::string& /*line*/, Activity /*activity*/, bool /*trouble*/) {}
  // Whether it shows the status line now. While no listener does (the window minimised, no
  // tray icon), the line is neither made nor told, ten times a second or once; a listener
  // that shows it again calls status_wanted() and is told the line at once.
  virtual bool shows_status() const { return true; }
  // Set by whoever tells the status: how status_wanted() reaches it (empty: nobody).
  void set_status_source(std::function<void()> tell_again) { tell_again_ = std::move(tell_again); }
  // One pass of a watch or an intermittent run, with the meter's text (empty while no
  // listener shows_status(): change_meter_text() makes it when it is wanted).
  virtual void show_pass(const ChangeReading& /*reading*/, const std::string& /*text*/) {}
  // The file saved last, by a pass or a single shot.
  virtual void show_last_capture(const std::filesystem::path& /*file*/) {}
  // A word beside the change meter when changes the threshold leaves out keep coming, as
  // "changes of up to 19.5 % were left out; …"; empty once there is nothing to say.
  virtual void show_meter_hint(const std::string& /*hint*/) {}

 protected:
  void status_wanted() const {
    if (tell_again_) tell_again_();
  }

 private:
  std::function<void()> tell_again_;
};

// A message for the desktop's notification service.
struct Notice {
  enum class Kind { run_ended, trouble, capture };
  Kind kind = Kind::run_ended;
  std::string summary;
  std::string body;
};

// Hands notices to the desktop.
class Notices {
 public:
  virtual ~Notices() = default;
  virtual void notify(const Notice& notice) = 0;
};

}  // namespace qmrk
