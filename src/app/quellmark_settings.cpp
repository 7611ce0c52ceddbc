// Profiles, the settings file, and the window's place and font scale between runs.
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <cstdio>

#include "app/quellmark.h"
#include "core/log.h"
#include "core/number_text.h"
#include "settings/profile_record.h"
#include "ui/font_pass.h"
#include "ui/main_window.h"
#include "ui/new_setting_dialog.h"

namespace qmrk {

namespace {
WindowSize screen_size() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the initial window size stands in, so callers still get a usable
  // size.
  if (screen == nullptr) return kInitialWindowSize;
  return {screen->geometry().width(), screen->geometry().height()};
}
}  // namespace

WindowGeometry Quellmark::current_window_geometry() const {
  // For a top-level window Qt's width and height leave out the frame, while x and y include it.
  return {root_->width(), root_->height(), root_->x(), root_->y()};
}

void Quellmark::apply_placement(const WindowPlacement& placement) {
  // A stored geometry text wins. Without one only the size is set, and the position is left as it
  // is.
  if (placement.geometry) {
    restore_window_geometry(*placement.geometry);
  } else {
    root_->resize(placement.size.width, placement.size.height);
  }
}

void Quellmark::set_profile_choices(const std::vector<std::string>& names,
                                    const std::string& shown) {
  {
    const QSignalBlocker quiet(root_->setting_combo);  // a new list is not the user's pick
    root_->setting_combo->clear();
    for (const std::string& name : names)
      root_->setting_combo->addItem(QString::fromStdString(name));
    // Qt selects the first item added to an empty combo box; -1 undoes that, so no profile looks
    // picked until the form names one.
    root_->setting_combo->setCurrentIndex(-1);
  }
  // The blocker's scope has ended, so combo signals caused from here on are not held back. The
  // value goes through blank even when shown equals the old name.
  form_.setting_var.set("");
  form_.setting_var.set(shown);
}

void Quellmark::load_settings() {
  const LoadResult result = settings_->load_settings();
  // Choices and problem are tested separately: a load can fill the list and still report a
  // problem. The store is told only after the error box has been dealt with.
  if (result.choices) set_profile_choices(result.choices->names, result.choices->shown);
  if (result.problem) {
    dialogs_.error("Error", *result.problem);
    settings_->problem_reported();
  }
}

void Quellmark::restore_scale_and_geometry() {
  const WindowStateRestore restore = restore_window_state(settings_->map(), screen_size());
  // The factor is kept even when no font pass is wanted, since later scaling and saving start from
  // it. Fonts come before placement because they can change the layout's size needs, and the
  // restored size should be applied last.
  scale_factor_ = restore.scale_factor;
  if (restore.font_pass) apply_font_scaling(restore.scale_factor);
  apply_placement(restore.placement);
}

void Quellmark::save_setting() {
  // A blank name means no profile is selected, and nothing is written.
  const std::string name = form_.setting_var.get();
  if (name.empty()) return;
  try {
    settings_->save_profile(name, form_, current_window_geometry());
  } catch (const std::exception& error) {
    print_line(std::string("Error saving setting: ") + error.what());
    dialogs_.error("Error", std::string("Failed to save setting: ") + error.what());
  }
}

void Quellmark::new_setting() {
  // No name from the dialog leaves the profiles and the form untouched.
  const std::optional<std::string> name = NewSettingDialog::ask(root_, settings_->map(), dialogs_);
  if (!name) return;
  try {
    settings_->add_new_profile(*name, form_);
  } catch (const std::exception& error) {
    // A typed number that is not a number: no profile, and no box, as creating one says.
    std::fprintf(stderr, "Error creating setting: %s\n", error.what());
    return;
  }
  // Selecting the new name has to come first: save_setting takes its target from setting_var and
  // would otherwise write to the profile selected before. It also adds the window geometry, which
  // add_new_profile is not given.
  set_profile_choices(settings_->profile_names(), *name);
  save_setting();
  print_line("New setting created: " + *name);
}

void Quellmark::load_selected_setting() {
  const std::string name = form_.setting_var.get();
  if (name.empty()) return;
  try {
    // The record fills the form first, because update_shortcut builds the hotkey from the form's
    // modifier and key fields. If the record cannot be applied, the hotkey is left alone.
    apply_selected_profile(settings_->record(name), form_);
    update_shortcut();
    print_line("Loaded setting: " + name);
  } catch (const std::exception& error) {
    print_line(std::string("Error loading setting: ") + error.what());
    dialogs_.error("Error", std::string("Failed to load setting: ") + error.what());
  }
}

// Start-up counterpart of load_selected_setting: it uses the name load_settings left in
// setting_var, and a failure is only printed, with no error box.
void Quellmark::load_last_selected_setting() {
  const std::string name = form_.setting_var.get();
  if (name.empty()) {
    print_line("No last selected setting found");
    // So that the shortcut the label names is one that works from the start.
    update_shortcut();
    return;
  }
  try {
    form_.setting_var.set(name);
    apply_last_selected_profile(settings_->record(name), form_);
    update_shortcut();
    print_line("Loaded setting: " + name);
  } catch (const std::exception& error) {
    print_line(std::string("Error loading last selected setting: ") + error.what());
  }
}

void Quellmark::delete_setting() {
  // A copy, not a reference: set_profile_choices overwrites setting_var below, while the old name
  // is still needed for the last message.
  const std::string name = form_.setting_var.get();
  if (name.empty()) return;
  if (!dialogs_.ask_yes_no("Confirm Delete",
                           "Are you sure you want to delete the setting '" + name + "'?")) {
    return;
  }
  try {
    settings_->remove(name);
    const std::vector<std::string> remaining = settings_->profile_names();
    if (remaining.empty()) {
      set_profile_choices(remaining, "");
    } else {
      // The first remaining profile takes over: with A and C left, A is selected and its values
      // are loaded into the form.
      set_profile_choices(remaining, remaining.front());
      load_selected_setting();
    }
    // Written once the new selection is in place. load_selected_setting handles its own
    // std::exceptions, so a profile that fails to load does not keep the deletion from being
    // written.
    settings_->write_plain();
    print_line("Deleted setting: " + name);
  } catch (const std::exception& error) {
    print_line(std::string("Error deleting setting: ") + error.what());
    dialogs_.error("Error", std::string("Failed to delete setting: ") + error.what());
  }
}

void Quellmark::save_window_geometry() {
  if (!root_) return;
  try {
    // Geometry and font scale are recorded together, so the next start restores a matching pair.
    record_window_geometry(settings_->map(), window_geometry_text(), scale_factor_);
  } catch (const std::exception& error) {
    print_line(std::string("Error saving window geometry: ") + error.what());
  }
}

void Quellmark::lock_window_geometry() {
  if (!root_) return;
  try {
    print_line("Locking geometry to: " + window_geometry_text());
    // Records the present geometry, then lifts the upper size limit; the user can still resize the
    // window afterwards.
    save_window_geometry();
    // Resizable in both directions; the minimum size stays.
    root_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } catch (const std::exception& error) {
    print_line(std::string("Error locking window geometry: ") + error.what());
  }
}

void Quellmark::scale_window(double scale_change) {
  try {
    const std::optional<double> next = next_window_scale(scale_factor_, scale_change);
    // No next scale means no change: the factor, the record and the fonts all stay as they were.
    if (!next) return;
    scale_factor_ = *next;
    record_window_scale(settings_->map(), *next);
    // Comes after the factor is stored and recorded; apply_font_scaling catches its own
    // std::exceptions, so a failed font pass does not undo the new scale.
    apply_font_scaling(*next);
    print_line("Window scaled to: " + format_double_shortest(*next));
  } catch (const std::exception& error) {
    print_line(std::string("Error scaling window: ") + error.what());
  }
}

void Quellmark::apply_font_scaling(double scale) {
  if (!root_) return;
  try {
    ui::apply_font_scaling(*root_, scale);
  } catch (const std::exception& error) {
    print_line(std::string("Error applying font scaling: ") + error.what());
  }
}

}  // namespace qmrk
