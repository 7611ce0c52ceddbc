#pragma once

#include <string>
#include <vector>

#include "core/form_state.h"
#include "core/geometry_text.h"
#include "settings/settings_map.h"

namespace qmrk {

// The full record of a profile, from the form and the main window's place and size, members
// in their file order; after the shortcut "ignore_areas", only when there are any, and then the
// Advanced members of Auto Capture, which older records lack, each only when it is not its
// default ("pixel_tolerance" other than 10, "min_changed_percent" when the user set an own
// threshold, "hide_while_capturing", "notify_each_capture", "compare_colour" and
// "skip_single_colour" when true), then the limits of the save folder ("max_captures",
// "max_megabytes", "max_age_days" when set, "stop_when_disk_low" when true). The four typed numbers are converted in the order min_interval,
// auto_stop_minutes, intermittent_seconds, intermittent_minutes; the first that is not a number
// throws std::invalid_argument naming the member and the text.
SettingsMap build_profile_record(const FormState& form, const WindowGeometry& window);

// The record to store over `stored` (the profile's record as read): `fresh`, with every member
// of `stored` that the program does not write (a "comment", a member of a later version) kept
// in its place and as it was, also inside the shortcut's object; so is the earlier member of a
// name the file gave twice, always before the one used. The members the program leaves out at
// their defaults (ignored areas, the Advanced members) go when `fresh` lacks them, with any
// earlier members of their names.
SettingsMap merged_profile_record(const SettingsMap& stored, SettingsMap fresh);

// The record a newly created profile holds until its first full save: save_path through
// auto_stop_minutes. Throws as build_profile_record does.
SettingsMap build_new_profile_record(const FormState& form);

// Sets the form from a record as picking a profile does: save path, areas, sensitivity, interval,
// auto-stop, intermittent timing, shortcut, ignored areas and the Advanced members, in that
// order; a missing member gives its default (the area placeholder for a missing area; without
// "min_changed_percent" the sensitivity decides, as before the member existed; an Advanced
// number out of its range is clamped, with a printed line). Stored numbers show in their stored
// form (60.0 as "60.0", 60 as "60"). A member of an unexpected JSON type (or a record that is not
// an object) takes its default like a missing one, and every other member is used; returns one
// line for each such member, saying what it was and what replaced it (none: it loaded cleanly).
std::vector<std::string> apply_selected_profile(const SettingsMap& record, FormState& form);

// The same for the start-up restore, which differs in two points: a missing area gives an empty
// text, and it also sets auto_close_var.
std::vector<std::string> apply_last_selected_profile(const SettingsMap& record, FormState& form);

}  // namespace qmrk
