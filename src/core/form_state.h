#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/area_text.h"
#include "core/detection.h"
#include "core/observable.h"

namespace qmrk {

// The live values of the main window's controls, one per control. Numbers typed into
// entries stay text until the operation that uses them converts them.
struct FormState {
  Observable<std::string> setting_var{""};
  Observable<std::string> save_path_var{""};
  Observable<std::string> screenshot_area_var{std::string(kAreaPlaceholder)};
  Observable<std::string> monitor_area_var{std::string(kAreaPlaceholder)};
  // Rectangles inside the monitor area whose pixels the comparison leaves out, as AreaTexts.
  Observable<std::vector<std::string>> ignore_areas;
  // The slider moves continuously; sensitivity() reads it truncated toward zero.
  Observable<double> sensitivity_var{50.0};
  Observable<std::string> interval_var{"1.0"};
  Observable<bool> auto_stop_var{false};
  Observable<std::string> auto_stop_minutes{"60"};
  Observable<bool> auto_close_var{false};
  Observable<std::string> intermittent_seconds{"5"};
  Observable<std::string> intermittent_minutes{"10"};
  Observable<bool> ctrl_var{true};
  Observable<bool> alt_var{true};
  Observable<bool> shift_var{true};
  Observable<std::string> key_var{"C"};
  // The Advanced part of Auto Capture. The share of changed pixels to exceed, in percent;
  // none: the one the sensitivity gives.
  Observable<int> pixel_tolerance{kDefaultPixelTolerance};
  Observable<std::optional<double>> min_changed_percent{std::nullopt};
  Observable<bool> hide_while_capturing{false};
  Observable<bool> notify_each_capture{false};
  // The bounded save folder: at most this many captures, megabytes of them, days of age
  // (0: no limit of that kind), oldest removed first; and a watch stopped before the disk is
  // full.
  Observable<int> max_captures{0};
  Observable<int> max_megabytes{0};
  Observable<int> max_age_days{0};
  Observable<bool> stop_when_disk_low{false};
  // "Run after each capture": a program and its arguments (none: nothing is run).
  Observable<std::vector<std::string>> run_after_capture;
  // Privacy: no pass looks at the screen while the session is locked or its screen saver runs,
  // nor while a window named here (its class, or a part of its title) stands over the monitor
  // area or the screenshot area.
  Observable<bool> pause_when_locked{false};
  Observable<std::vector<std::string>> pause_for_windows;
  // For slides and lectures: colour differences count, and a picture of one colour throughout
  // is not saved.
  Observable<bool> compare_colour{false};
  Observable<bool> skip_single_colour{false};
  // Seconds the monitor area must hold still after a change before it is saved; 0: at once.
  Observable<double> settle_seconds{0.0};
  Observable<bool> skip_repeats{false};
  // The intermittent run saves at every pass, whatever changed.
  Observable<bool> save_every_time{false};

  // The sensitivity as a whole number from 1 to 100.
  int sensitivity() const;
};

}  // namespace qmrk
