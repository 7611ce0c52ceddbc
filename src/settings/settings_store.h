#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/form_state.h"
#include "core/geometry_text.h"
#include "settings/settings_map.h"

namespace qmrk {

// What the profile combobox offers and shows.
struct ProfileChoices {
  std::vector<std::string> names;
  std::string shown;
  bool operator==(const ProfileChoices&) const = default;
};

enum class LoadOutcome {
  loaded,         // the file was read; the map holds it
  created_empty,  // there was no file and no default: {} was written
  invalid_json,   // the file is not JSON text: kept as it is, with a ".bak" copy beside it
  failed,         // anything else: kept as it is (when there is one), with a ".bak" copy
};

struct LoadResult {
  LoadOutcome outcome = LoadOutcome::failed;
  // The combobox's new choices and shown text; none: leave the combobox as it is.
  std::optional<ProfileChoices> choices;
};

// The settings file and its in-memory mirror, with the operations that read and write them.
class SettingsStore {
 public:
  // app_dir is where a default settings file may wait in "data".
  SettingsStore(std::filesystem::path settings_file, std::filesystem::path app_dir);

  // Empties and refills the map (and the last selected name) from the file, recovering from a
  // missing or damaged file; prints one line per step. Never throws: after a failure the map
  // is empty and the file that could not be used is kept, also copied to backup_file().
  LoadResult load_settings();

  SettingsMap& map() { return map_; }
  const SettingsMap& map() const { return map_; }
  // The value "__last_selected__" had in the file at the last load, of whatever type.
  const std::optional<SettingsMap>& last_selected() const { return last_selected_; }
  std::vector<std::string> profile_names() const { return qmrk::profile_names(map_); }
  bool contains(const std::string& key) const { return map_.contains(key); }
  // The record held under a name; an empty object when the map has none.
  const SettingsMap& record(const std::string& name) const;
  void remove(const std::string& name) { map_.erase(name); }

  // Writes the map with "__last_selected__" := current_profile and "__window_scale__" (1.0 when
  // the map has none) in front. The map itself is not changed.
  void write_full(const std::string& current_profile) const;
  // Writes the map exactly as it is held.
  void write_plain() const;
  // Both writes replace the file atomically and throw std::runtime_error (or
  // std::invalid_argument for a value the file cannot hold) with the old file unchanged.

  // Saving the current profile: prints the window's place, stores the full record under name
  // (in its place, or appended), performs the full write and prints the two lines of success.
  // Throws on a typed number that is not a number (nothing stored) or a failed write (the
  // record stays stored).
  void save_profile(const std::string& name, const FormState& form, const WindowGeometry& window);
  // Appends a new profile with the short record of a created profile. Throws on a typed number
  // that is not a number; nothing is added then.
  void add_new_profile(const std::string& name, const FormState& form);

  const std::filesystem::path& settings_file() const { return settings_file_; }
  std::filesystem::path backup_file() const;
  std::filesystem::path default_file() const;

 private:
  // A default copy (true) or an empty file (false) where there is no settings file.
  bool create_missing_file();
  void fill_map(SettingsMap&& parsed);
  ProfileChoices choices_after_load() const;
  void make_backup();

  std::filesystem::path settings_file_;
  std::filesystem::path app_dir_;
  SettingsMap map_ = SettingsMap::object();
  std::optional<SettingsMap> last_selected_;
};

}  // namespace qmrk
