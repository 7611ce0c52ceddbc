#include "settings/settings_store.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "core/log.h"
#include "core/paths.h"
#include "settings/profile_record.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace qmrk {
namespace fs = std::filesystem;
namespace {

std::string bracketed_list(const std::vector<std::string>& names) {
  std::string list = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += "'" + names[i] + "'";
  }
  return list + "]";
}

// The labels bring their own separators, so the two differently worded lines of save_profile can
// share this.
std::string window_numbers(const WindowGeometry& w, const char* x, const char* y, const char* width,
                           const char* height) {
  return x + std::to_string(w.x) + y + std::to_string(w.y) + width + std::to_string(w.width) +
         height + std::to_string(w.height);
}

// A hostile file may hold thousands: the first are named, the rest counted.
constexpr std::size_t kMaxToldCollisions = 20;

std::string collision_notice(const std::vector<std::string>& collisions, std::size_t untold) {
  std::string text = "Some names in the settings file collide:\n";
  for (std::size_t i = 0; i < collisions.size(); ++i) {
    if (i == kMaxToldCollisions) {
      untold += collisions.size() - i;
      break;
    }
    log_warning("Settings file: " + collisions[i]);
    text += "\n- " + collisions[i];
  }
  if (untold > 0) {
    const std::string more = "and " + std::to_string(untold) + " more";
    log_warning("Settings file: " + more);
    text += "\n- " + more;
  }
  return text +
         "\n\nNothing was merged or dropped: to use one that is not used now, rename it in the "
         "file (or remove the other).";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "\"key\" is given twice in \"manual_capture_shortcut\" of \"Home\": ..."
std::string repeat_line(const RepeatedName& repeated) {
  std::string line = quoted(repeated.name) + " is given ";
  line += repeated.members == 2 ? "twice" : std::to_string(repeated.members) + " times";
  for (auto holder = repeated.where.rbegin(); holder != repeated.where.rend(); ++holder) {
    line += holder == repeated.where.rbegin() ? " in " : " of ";
    line += holder->starts_with("item ") ? *holder : quoted(*holder);
  }
  return line + (repeated.members == 2
                     ? ": the later one is used, the earlier one is kept in the file as it is"
                     : ": the last one is used, the others are kept in the file as they are");
}

}  // namespace

SettingsStore::SettingsStore(fs::path settings_file, fs::path app_dir)
    : settings_file_(std::move(settings_file)), app_dir_(std::move(app_dir)) {}

SettingsReading read_settings_file(const fs::path& file) {
  SettingsReading read;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(file, error);
  read.exists = status.type() != fs::file_type::not_found;
  if (!read.exists) return read;
  if (error) {
    read.error = "cannot open " + path_to_utf8(file) + ": " + error.message();
    return read;
  }
  try {
    const std::string bytes = read_file_bytes(file);
    ParsedSettings parsed = parse_settings_file_text(bytes);
    read.object = std::move(parsed.value);
    read.repeated_names = std::move(parsed.repeated);
    read.repeated_count = parsed.repeated_count;
    // Only asked of a file that gives a name twice: the written form of the whole file.
    if (read.repeated_count > 0) read.in_written_form = written_form(*read.object) == bytes;
  } catch (const InvalidJsonText& invalid) {
    read.error = invalid.what();
    read.invalid_json = true;
  } catch (const std::exception& failure) {
    read.error = failure.what();
  }
  return read;
}

fs::path SettingsStore::backup_file() const { return backup_name(settings_file_, 0); }

fs::path SettingsStore::default_file() const { return app_dir_ / "data" / "settings.json"; }

// An unknown name gives a shared empty object, static so that the reference stays valid.
const SettingsMap& SettingsStore::record(const std::string& name) const {
  static const SettingsMap empty = SettingsMap::object();
  const auto it = map_.find(name);
  return it == map_.end() ? empty : *it;
}

// Reads the file once and keeps the result, so a look before load_settings does not cost a second
// read.
const SettingsReading& SettingsStore::reading() {
  if (!reading_) reading_ = read_settings_file(settings_file_);
  return *reading_;
}

SettingsReading SettingsStore::take_reading() {
  SettingsReading read = reading_ ? std::move(*reading_) : read_settings_file(settings_file_);
  // A moved-from optional still holds a value, so without the reset the next caller would get an
  // emptied reading instead of a fresh one.
  reading_.reset();
  return read;
}

// True means defaults were copied and must now be read; false means an empty file was written and
// there is nothing to read. Failures are thrown to load_settings.
bool SettingsStore::create_missing_file() {
  const fs::path defaults = default_file();
  const fs::path folder = settings_file_.parent_path();
  if (fs::exists(defaults)) {
    print_line("Copying default settings from: " + path_to_utf8(defaults));
    // A bare file name has no folder part, and there is then nothing to create.
    if (!folder.empty()) fs::create_directories(folder);
    copy_to_new_file_keeping_times(defaults, settings_file_);
    print_line("Default settings copied successfully");
    return true;
  }
  print_line("No default settings found, creating empty settings");
  if (!folder.empty()) fs::create_directories(folder);
  replace_file_atomically(settings_file_, written_form(SettingsMap::object()));
  return false;
}

ProfileChoices SettingsStore::choices_after_load() const {
  ProfileChoices choices{profile_names(), ""};
  if (choices.names.empty()) {
    print_line("No user settings found");
    return choices;
  }
  print_line("Available settings: " + bracketed_list(choices.names));
  // get_ref throws on any other type, so a last selection that is not a text is treated as none.
  const std::string* last = last_selected_ && last_selected_->is_string()
                                ? &last_selected_->get_ref<const std::string&>()
                                : nullptr;
  // The stored name may no longer be among the profiles: with A and B present and "C" stored, A is
  // shown.
  if (last && std::find(choices.names.begin(), choices.names.end(), *last) != choices.names.end()) {
    choices.shown = *last;
    print_line("Set current setting to: " + choices.shown);
  } else {
    choices.shown = choices.names.front();
    print_line("Set current setting to first available: " + choices.shown);
  }
  return choices;
}

LoadResult SettingsStore::load_settings() {
  print_line("Attempting to load settings from: " + path_to_utf8(settings_file_));
  map_ = SettingsMap::object();
  last_selected_.reset();
  write_through_link_ = false;
  content_unkept_ = false;
  problem_reported_ = false;
  back_up_first_ = false;
  std::string reason;
  bool invalid_json = false;
  try {
    SettingsReading read = take_reading();
    if (!read.exists) {
      if (!create_missing_file())
        return {LoadOutcome::created_empty, std::nullopt, std::nullopt, std::nullopt};
      read = read_settings_file(settings_file_);
    }
    if (read.object) {
      std::vector<std::string> collisions;
      for (const RepeatedName& repeated : read.repeated_names) {
        collisions.push_back(repeat_line(repeated));
      }
      for (std::string& collision : fill_map(std::move(*read.object))) {
        collisions.push_back(std::move(collision));
      }
      write_through_link_ = true;
      LoadResult result{LoadOutcome::loaded, choices_after_load(), std::nullopt, std::nullopt};
      const std::size_t untold = read.repeated_count - read.repeated_names.size();
      if (!collisions.empty()) result.notice = collision_notice(collisions, untold);
      // A file that gives a name twice was edited by hand: before it is first written over, its
      // bytes are copied once to a backup, as the user left them. Once this program wrote it,
      // the repeats stay but nothing else would change, and a backup at every start would pile
      // up until no backup name is free.
      if (read.repeated_count > 0 && !read.in_written_form) back_up_first_ = true;
      print_line("Settings loaded successfully");
      return result;
    }
    reason = read.error;
    invalid_json = read.invalid_json;
  } catch (const std::exception& error) {
    reason = error.what();
  }
  map_ = SettingsMap::object();
  last_selected_.reset();
  if (invalid_json) {
    log_error("Error decoding settings file: " + reason);
    return keep_unusable_file(LoadOutcome::invalid_json, reason);
  }
  log_error("Error loading settings: " + reason);
  return keep_unusable_file(LoadOutcome::failed, reason);
}

LoadResult SettingsStore::keep_unusable_file(LoadOutcome outcome, const std::string& reason) {
  const std::string file = path_to_utf8(settings_file_);
  std::string problem = "Failed to load settings: " + reason + "\n\n";
  std::error_code ignored;
  const bool link = fs::is_symlink(settings_file_, ignored);
  // Only a regular file has content to lose; a FIFO, a device or a folder has none.
  if (fs::is_regular_file(settings_file_, ignored)) {
    print_line("Creating backup of corrupted settings file");
    try {
      const fs::path backup = copy_to_new_backup(settings_file_);
      print_line("Backup created at: " + path_to_utf8(backup));
      problem += "The file " + file + " was left as it is, and a copy of it was saved as " +
                 path_to_utf8(backup) + ".";
    } catch (const std::exception& error) {
      log_error(std::string("Error creating backup: ") + error.what());
      content_unkept_ = !link;
      problem += "The file " + file + " was left as it is, but no copy of it could be saved (" +
                 error.what() + ").";
      if (content_unkept_) {
        problem += " Before settings are saved, it will be renamed to a backup name beside it.";
      }
    }
  } else if (!fs::exists(settings_file_, ignored) && !link) {
    problem += "There is no settings file at " + file + ".";
  } else {
    problem += "Nothing was read from " + file + ".";
  }
  if (link) problem += " It is a link, and settings will not be saved through it.";
  problem += " The program starts without profiles.";
  return {outcome, std::nullopt, problem, std::nullopt};
}

std::vector<std::string> SettingsStore::fill_map(SettingsMap&& parsed) {
  // Names that are clean already keep them; another name takes its clean form only when no
  // other profile has it. Everything else is kept under the key it was read with, in its place,
  // and written back as it was: members that hold no profile record, names of which nothing
  // is left, names that clean to one another profile has, and the earlier members of a name
  // the file gives more than once.
  std::unordered_set<std::string> taken;
  for (const auto& [key, value] : parsed.items()) {
    if (is_reserved_key(key) || clean_setting_name(key) == key) taken.insert(key);
  }
  std::vector<std::string> collisions;
  for (auto& [key, value] : parsed.items()) {
    const bool overridden = is_overridden(parsed, key, value);
    if (is_reserved_key(key)) {
      if (key == kLastSelectedKey && !overridden) last_selected_ = value;
      append_member(map_, key, std::move(value));
      continue;
    }
    std::string name = clean_setting_name(key);
    if (overridden || !value.is_object() || name.empty() || name == key) {
      append_member(map_, key, std::move(value));
    } else if (taken.contains(name)) {
      collisions.push_back("\"" + key + "\" would become \"" + name +
                           "\", which another profile is named: it is kept in the file as it is, "
                           "but not offered");
      append_member(map_, key, std::move(value));
    } else {
      taken.insert(name);
      append_member(map_, name, std::move(value));
    }
  }
  return collisions;
}

// Throws when the file must not be replaced. Content that has no backup is moved aside first, and
// only once the problem has been reported.
void SettingsStore::check_before_replacing() {
  std::error_code ignored;
  if (fs::is_symlink(settings_file_, ignored) && !write_through_link_) {
    throw std::runtime_error("not written: " + path_to_utf8(settings_file_) +
                             " is a link, and no valid settings were read through it, so "
                             "nothing is written through it");
  }
  if (!content_unkept_) return;
  if (!problem_reported_) {
    throw std::runtime_error("not written: " + path_to_utf8(settings_file_) +
                             " could not be backed up, and that has not been reported yet");
  }
  const fs::path kept = move_to_new_backup(settings_file_);
  // Cleared only after the move succeeded, so a failed move is tried again at the next write.
  content_unkept_ = false;
  print_line("Moved the unreadable settings file to: " + path_to_utf8(kept));
}

void SettingsStore::replace_file(const SettingsMap& content) {
  // Composed first: a value the file cannot hold refuses the write before anything moves.
  const std::string bytes = written_form(content);
  check_before_replacing();
  std::error_code ignored;
  if (back_up_first_ && fs::is_regular_file(settings_file_, ignored)) {
    const fs::path backup = copy_to_new_backup(settings_file_);
    print_line("Backed up the settings file before writing over what did not load cleanly: " +
               path_to_utf8(backup));
  }
  back_up_first_ = false;
  replace_file_atomically(settings_file_, bytes);
}

void SettingsStore::write_full(const std::string& current_profile) {
  SettingsMap composed = SettingsMap::object();
  composed[kLastSelectedKey] = current_profile;
  const auto scale = map_.find(kWindowScaleKey);
  composed[kWindowScaleKey] = scale == map_.end() ? SettingsMap(1.0) : *scale;
  // The two members written first are not written again, nor is an earlier copy of one that the
  // file gave twice: written after them, it would be the one used at the next start.
  for (const auto& [key, value] : map_.items()) {
    if (key != kLastSelectedKey && key != kWindowScaleKey) append_member(composed, key, value);
  }
  replace_file(composed);
}

// Writes the map in its own order, with the last selection as it was loaded.
void SettingsStore::write_plain() { replace_file(map_); }

std::string SettingsStore::screen_cast_token() const {
  const auto token = map_.find(kScreenCastTokenKey);
  return token != map_.end() && token->is_string() ? token->get<std::string>() : std::string();
}

void SettingsStore::keep_screen_cast_token(const std::string& token) {
  // Stored before the write, so the token serves this run even if writing fails, and a later write
  // takes it along.
  map_[std::string(kScreenCastTokenKey)] = token;
  try {
    write_plain();
  } catch (const std::exception& error) {
    log_error(std::string("Error saving the screen access: ") + error.what());
  }
}

bool SettingsStore::hotkeys_unavailable_told() const {
  const auto told = map_.find(kHotkeysUnavailableToldKey);
  return told != map_.end() && told->is_boolean() && told->get<bool>();
}

void SettingsStore::remember_hotkeys_unavailable_told() {
  map_[std::string(kHotkeysUnavailableToldKey)] = true;
  try {
    write_plain();
  } catch (const std::exception& error) {
    log_error(std::string("Error saving the hotkey notice: ") + error.what());
  }
}

void SettingsStore::save_profile(const std::string& name, const FormState& form,
                                 const WindowGeometry& window) {
  print_line(
      window_numbers(window, "Saving window position - X: ", ", Y: ", ", Width: ", ", Height: "));
  SettingsMap record = build_profile_record(form, window);
  const auto stored = map_.find(name);
  if (stored != map_.end()) record = merged_profile_record(*stored, std::move(record));
  map_[name] = std::move(record);
  write_full(name);
  print_line("Saved setting: " + name);
  print_line(window_numbers(window, "Saved window position: x=", ", y=", ", width=", ", height="));
}

// Changes only the map; the profile reaches the file with the next write.
void SettingsStore::add_new_profile(const std::string& name, const FormState& form) {
  map_[name] = build_new_profile_record(form);
}

}  // namespace qmrk
