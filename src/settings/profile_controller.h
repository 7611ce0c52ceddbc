#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/form_state.h"
#include "core/timers.h"
#include "settings/profile_view.h"
#include "settings/settings_store.h"
#include "settings/window_state.h"

namespace qmrk {

// The named profiles, the settings file and the window's place and font scale between runs,
// as the user works them from the main window. Every operation catches its own failure,
// prints it and, where the user asked for something, shows it in a box.
class ProfileController {
 public:
  // on_profile_applied runs after a profile's values have reached the form. The timers of the
  // settling window state must not outlive the view.
  ProfileController(const std::filesystem::path& settings_file,
                    const std::filesystem::path& app_dir, FormState& form, Dialogs& dialogs,
                    ProfileView& view, Timers& window_timers,
                    std::function<void()> on_profile_applied);
  ProfileController(const ProfileController&) = delete;
  ProfileController& operator=(const ProfileController&) = delete;

  // The new, still hidden window's first place and size, read from the settings file itself
  // before it is loaded.
  void place_window();
  // Fills the map and the profile list from the settings file.
  void load_settings();
  // The start-up restore of the font scale, then of the geometry, from the loaded map.
  void restore_scale_and_geometry();
  // Once the window is shown: 100 ms later the stored scale is brought into range, at 1 s the
  // window state is recorded, at 2 s recorded again and the window made resizable.
  void settle_window_state();

  // "Save": stores the current profile from the form and writes the file; nothing when no
  // profile is selected.
  void save_setting();
  void new_setting();
  void load_selected_setting();
  // The start-up load of the profile that was selected when the file was written.
  void load_last_selected_setting();
  void delete_setting();

  // Records the window's place, size and scale in the map (not the file).
  void save_window_geometry();
  // Records the geometry again and lets the window be resized in both directions.
  void lock_window_geometry();
  // One step of the font scale (0 only checks the present scale's range).
  void scale_window(double scale_change);
  void apply_font_scaling(double scale);

  double scale_factor() const { return scale_factor_; }
  SettingsStore& settings() { return settings_; }

 private:
  void apply_placement(const WindowPlacement& placement);
  void set_profile_choices(const std::vector<std::string>& names, const std::string& shown);
  // Tells the user which members of a profile could not be used and what replaced them, and
  // has the file backed up before it is next written.
  void report_unclean_profile(const std::string& name, const std::vector<std::string>& problems);

  SettingsStore settings_;
  FormState& form_;
  Dialogs& dialogs_;
  ProfileView& view_;
  Timers& window_timers_;
  std::function<void()> on_profile_applied_;
  double scale_factor_ = 1.0;
};

}  // namespace qmrk
