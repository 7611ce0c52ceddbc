#include "settings/profile_controller.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "core/error_report.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/paths.h"
#include "settings/profile_record.h"

namespace qmrk {

ProfileController::ProfileController(const std::filesystem::path& settings_file,
                                     const std::filesystem::path& app_dir, FormState& form,
                                     Dialogs& dialogs, ProfileView& view, Timers& window_timers,
                                     std::function<void()> on_profile_applied)
    : settings_(settings_file, app_dir),
      form_(form),
      dialogs_(dialogs),
      view_(view),
      window_timers_(window_timers),
      on_profile_applied_(std::move(on_profile_applied)) {}

void ProfileController::place_window() {
  apply_placement(first_window_geometry(settings_.reading(), view_.screen_size()));
}

void ProfileController::settle_window_state() {
  using std::chrono::milliseconds;
  window_timers_.start(milliseconds(100), [this] { scale_window(0); });
  window_timers_.start(milliseconds(1000), [this] { save_window_geometry(); });
  window_timers_.start(milliseconds(2000), [this] { lock_window_geometry(); });
}

void ProfileController::apply_placement(const WindowPlacement& placement) {
  // A stored geometry wins; the plain size is used only without one.
  if (placement.geometry) {
    view_.restore_window_geometry(*placement.geometry);
  } else {
    view_.resize_window(placement.size);
  }
}

void ProfileController::set_profile_choices(const std::vector<std::string>& names,
                                            const std::string& shown) {
  view_.set_profile_choices(names);
  // Passing through the empty text makes the next set a change of value even when the same name
  // was already selected.
  form_.setting_var.set("");
  form_.setting_var.set(shown);
}

void ProfileController::report_unclean_profile(const std::string& name,
                                               const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  std::string text = "Some values of the setting '" + name + "' in " +
                     path_to_utf8(settings_.settings_file()) + " could not be used:\n";
  for (const std::string& problem : problems) {
    log_warning("Setting '" + name + "': " + problem);
    text += "\n- " + problem;
  }
  text +=
      "\n\nThe other values were loaded. Before the setting is saved, the file is copied to a "
      "backup beside it.";
  settings_.back_up_before_next_write();
  dialogs_.warning("Warning", text);
}

void ProfileController::load_settings() {
  const LoadResult result = settings_.load_settings();
  if (result.choices) set_profile_choices(result.choices->names, result.choices->shown);
  if (result.problem) {
    dialogs_.error("Error", *result.problem);
    settings_.problem_reported();
  }
  if (result.notice) dialogs_.warning("Warning", *result.notice);
}

void ProfileController::restore_scale_and_geometry() {
  WindowStateRestore restore = restore_window_state(settings_.map(), view_.screen_size());
  // Kept even when no font pass follows, because scale_window takes its next step from this value.
  scale_factor_ = restore.scale_factor;
  if (restore.font_pass) apply_font_scaling(restore.scale_factor);
  if (restore.placement.geometry) {
    restore.placement.geometry = keep_on_screens(*restore.placement.geometry, view_.screen_areas());
  }
  apply_placement(restore.placement);
}

void ProfileController::save_setting() {
  const std::string name = form_.setting_var.get();
  if (name.empty()) return;
  try {
    settings_.save_profile(name, form_, view_.window_geometry());
  } catch (const std::exception& error) {
    report_error(dialogs_, "Error saving setting: ", "Failed to save setting: ", error);
  }
}

void ProfileController::new_setting() {
  const std::optional<std::string> name = view_.ask_new_setting_name(settings_.map(), dialogs_);
  if (!name) return;
  try {
    settings_.add_new_profile(*name, form_);
  } catch (const std::exception& error) {
    // A typed number that is not a number: no profile, and no box, as creating one says.
    log_error_stream(std::string("Error creating setting: ") + error.what());
    return;
  }
  // Must come before save_setting, which takes the name from the form and not from here.
  set_profile_choices(settings_.profile_names(), *name);
  save_setting();
  print_line("New setting created: " + *name);
}

void ProfileController::load_selected_setting() {
  const std::string name = form_.setting_var.get();
  if (name.empty()) return;
  try {
    const std::vector<std::string> problems = apply_selected_profile(settings_.record(name), form_);
    on_profile_applied_();
    print_line("Loaded setting: " + name);
    report_unclean_profile(name, problems);
  } catch (const std::exception& error) {
    report_error(dialogs_, "Error loading setting: ", "Failed to load setting: ", error);
  }
}

void ProfileController::load_last_selected_setting() {
  const std::string name = form_.setting_var.get();
  if (name.empty()) {
    print_line("No last selected setting found");
    // So that the shortcut the label names is one that works from the start.
    on_profile_applied_();
    return;
  }
  try {
    form_.setting_var.set(name);
    const std::vector<std::string> problems =
        apply_last_selected_profile(settings_.record(name), form_);
    on_profile_applied_();
    print_line("Loaded setting: " + name);
    report_unclean_profile(name, problems);
  } catch (const std::exception& error) {
    log_error(std::string("Error loading last selected setting: ") + error.what());
  }
}

void ProfileController::delete_setting() {
  // A copy, since set_profile_choices below replaces the form's value while the closing message
  // still needs the deleted name.
  const std::string name = form_.setting_var.get();
  if (name.empty()) return;
  if (!dialogs_.ask_yes_no("Confirm Delete",
                           "Are you sure you want to delete the setting '" + name + "'?")) {
    return;
  }
  try {
    settings_.remove(name);
    const std::vector<std::string> remaining = settings_.profile_names();
    if (remaining.empty()) {
      set_profile_choices(remaining, "");
    } else {
      // If a and c remain, in that order, a is selected, and the load then reads a back from the
      // form.
      set_profile_choices(remaining, remaining.front());
      load_selected_setting();
    }
    // load_selected_setting handles its own exceptions, so a profile that fails to load does not
    // keep the deletion from being written.
    settings_.write_plain();
    print_line("Deleted setting: " + name);
  } catch (const std::exception& error) {
    report_error(dialogs_, "Error deleting setting: ", "Failed to delete setting: ", error);
  }
}

void ProfileController::save_window_geometry() {
  try {
    record_window_geometry(settings_.map(), view_.window_geometry_text(), scale_factor_);
  } catch (const std::exception& error) {
    log_error(std::string("Error saving window geometry: ") + error.what());
  }
}

void ProfileController::lock_window_geometry() {
  try {
    print_line("Locking geometry to: " + view_.window_geometry_text());
    // Failures to record are caught inside, so the window size is unlocked even then.
    save_window_geometry();
    view_.unlock_window_size();
  } catch (const std::exception& error) {
    log_error(std::string("Error locking window geometry: ") + error.what());
  }
}

void ProfileController::scale_window(double scale_change) {
  try {
    const std::optional<double> next = next_window_scale(scale_factor_, scale_change);
    // No next scale leaves the factor, the map and the fonts as they were.
    if (!next) return;
    scale_factor_ = *next;
    record_window_scale(settings_.map(), *next);
    apply_font_scaling(*next);
    print_line("Window scaled to: " + format_double_shortest(*next));
  } catch (const std::exception& error) {
    log_error(std::string("Error scaling window: ") + error.what());
  }
}

void ProfileController::apply_font_scaling(double scale) {
  // Caught here because restore_scale_and_geometry has no handler of its own: the window is still
  // placed when the fonts cannot be scaled.
  try {
    view_.apply_font_scaling(scale);
  } catch (const std::exception& error) {
    log_error(std::string("Error applying font scaling: ") + error.what());
  }
}

}  // namespace qmrk
