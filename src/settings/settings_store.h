#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/form_state.h"
#include "core/geometry_text.h"
#include "settings/settings_map.h"
#include "settings/settings_text.h"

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
  invalid_json,   // the file is not JSON text: kept as it is, with a backup copy beside it
  failed,         // anything else: kept as it is (when there is one), with a backup copy
};

struct LoadResult {
  LoadOutcome outcome = LoadOutcome::failed;
  // The combobox's new choices and shown text; none: leave the combobox as it is.
  std::optional<ProfileChoices> choices;
  // After a failed load, what the user must be told in a box: what went wrong, which file,
  // and what became of it. Once it has been shown, call problem_reported().
  std::optional<std::string> problem;
  // After a load that kept everything but found names that collide (a name given to two
  // members of one object, or profile names that clean to the same one), what the user is told
  // once, in a warning box.
  std::optional<std::string> notice;
};

// One reading of the settings file, parsed. The first window geometry and the load share
// it, so that the file is read and parsed once per start.
struct SettingsReading {
  bool exists = false;                // something stands under the name (a dangling link too)
  std::optional<SettingsMap> object;  // the parsed top-level object, when it could be read
  std::string error;                  // why there is no object, when something stands there
  bool invalid_json = false;          // the bytes were read but are not JSON text
  // Names that one object of the file gives to more than one member (at the top level, in a
  // profile, in its shortcut, ...): the object keeps every member, and the last is used.
  std::vector<RepeatedName> repeated_names;
  std::size_t repeated_count = 0;  // of which these are the first
  // The bytes are the written form of the object: the file is as this program writes it.
  bool in_written_form = false;
};
SettingsReading read_settings_file(const std::filesystem::path& file);

// The settings file and its in-memory mirror, with the operations that read and write them.
class SettingsStore {
 public:
  // app_dir is where a default settings file may wait in "data".
  SettingsStore(std::filesystem::path settings_file, std::filesystem::path app_dir);

  // The settings file as read at the first call. load_settings uses this reading instead of
  // reading the file again.
  const SettingsReading& reading();

  // Empties and refills the map (and the last selected name) from the file, recovering from a
  // missing or damaged file; prints one line per step. Never throws: after a failure the map
  // is empty and the file that could not be used is kept, also copied to a new backup name
  // (settings.json.bak, else settings.json.bak.1, ...) so that no earlier backup is lost.
  LoadResult load_settings();
  // The box of LoadResult::problem has been shown.
  void problem_reported() { problem_reported_ = true; }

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
  void write_full(const std::string& current_profile);
  // Writes the map exactly as it is held.
  void write_plain();
  // Both writes replace the file atomically and throw std::runtime_error (or
  // std::invalid_argument for a value the file cannot hold) with the old file unchanged.
  // They refuse to write through a link unless valid settings were loaded through it, and
  // after a load that could neither use nor back up the file, they refuse until the problem
  // was reported; then the old file is first moved to a backup name.

  // The next write first copies the file to a new backup name (settings.json.bak, ...): what it
  // holds did not load cleanly, and the write would replace it. A write whose backup fails is
  // refused.
  void back_up_before_next_write() { back_up_first_ = true; }

  // The desktop's token for the screen access the user granted, kept beside the profiles so
  // that a later run is let in without asking again; empty when there is none.
  std::string screen_cast_token() const;
  // Stores the token and writes the map as it is held; a failed write is a printed line.
  void keep_screen_cast_token(const std::string& token);
  // Whether the user was told once that this desktop has no system-wide hotkeys, and storing
  // that they were (written as the token is).
  bool hotkeys_unavailable_told() const;
  void remember_hotkeys_unavailable_told();

  // Saving the current profile: prints the window's place, stores the full record under name
  // (in its place, or appended), performs the full write and prints the two lines of success.
  // Throws on a typed number that is not a number (nothing stored) or a failed write (the
  // record stays stored).
  void save_profile(const std::string& name, const FormState& form, const WindowGeometry& window);
  // Appends a new profile with the short record of a created profile. Throws on a typed number
  // that is not a number; nothing is added then.
  void add_new_profile(const std::string& name, const FormState& form);

  const std::filesystem::path& settings_file() const { return settings_file_; }
  // The first of the names a backup takes: settings.json.bak.
  std::filesystem::path backup_file() const;
  std::filesystem::path default_file() const;

 private:
  SettingsReading take_reading();
  // A default copy (true) or an empty file (false) where there is no settings file.
  bool create_missing_file();
  // Returns what collided, one line each.
  std::vector<std::string> fill_map(SettingsMap&& parsed);
  ProfileChoices choices_after_load() const;
  // Backs up a file the load could not use and says in the problem text what became of it.
  LoadResult keep_unusable_file(LoadOutcome outcome, const std::string& reason);
  void check_before_replacing();
  void replace_file(const SettingsMap& content);

  std::filesystem::path settings_file_;
  std::filesystem::path app_dir_;
  SettingsMap map_ = SettingsMap::object();
  std::optional<SettingsMap> last_selected_;
  std::optional<SettingsReading> reading_;
  // Valid settings were loaded from the file's name, so a link there may be written through.
  bool write_through_link_ = false;
  // A regular file that the load could not use and could not back up: its content exists
  // nowhere else.
  bool content_unkept_ = false;
  bool problem_reported_ = false;
  bool back_up_first_ = false;
};

}  // namespace qmrk
