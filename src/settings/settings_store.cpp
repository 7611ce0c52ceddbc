#include "settings/settings_store.h"

#include <algorithm>
#include <stdexcept>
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

std::string window_numbers(const WindowGeometry& w, const char* x, const char* y, const char* width,
                           const char* height) {
  return x + std::to_string(w.x) + y + std::to_string(w.y) + width + std::to_string(w.width) +
         height + std::to_string(w.height);
}

}  // namespace

SettingsStore::SettingsStore(fs::path settings_file, fs::path app_dir)
    : settings_file_(std::move(settings_file)), app_dir_(std::move(app_dir)) {}

fs::path SettingsStore::backup_file() const {
  fs::path backup = settings_file_;
  backup += ".bak";
  return backup;
}

fs::path SettingsStore::default_file() const { return app_dir_ / "data" / "settings.json"; }

const SettingsMap& SettingsStore::record(const std::string& name) const {
  static const SettingsMap empty = SettingsMap::object();
  const auto it = map_.find(name);
  return it == map_.end() ? empty : *it;
}

void SettingsStore::make_backup() {
  print_line("Creating backup of corrupted settings file");
  copy_file_keeping_times(settings_file_, backup_file());
  print_line("Backup created at: " + path_to_utf8(backup_file()));
}

bool SettingsStore::create_missing_file() {
  const fs::path defaults = default_file();
  const fs::path folder = settings_file_.parent_path();
  if (fs::exists(defaults)) {
    print_line("Copying default settings from: " + path_to_utf8(defaults));
    if (!folder.empty()) fs::create_directories(folder);
    copy_file_keeping_times(defaults, settings_file_);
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
  const std::string* last = last_selected_ && last_selected_->is_string()
                                ? &last_selected_->get_ref<const std::string&>()
                                : nullptr;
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
  bool backup_tried = false;
  try {
    if (!fs::exists(settings_file_) && !create_missing_file()) {
      return {LoadOutcome::created_empty, std::nullopt};
    }
    SettingsMap parsed;
    try {
      parsed = parse_settings_object(read_file_bytes(settings_file_));
    } catch (const InvalidJsonText& error) {
      log_error(std::string("Error decoding settings file: ") + error.what());
      backup_tried = true;
      make_backup();
      return {LoadOutcome::invalid_json, std::nullopt};
    }
    fill_map(std::move(parsed));
    LoadResult result{LoadOutcome::loaded, choices_after_load()};
    print_line("Settings loaded successfully");
    return result;
  } catch (const std::exception& error) {
    log_error(std::string("Error loading settings: ") + error.what());
    map_ = SettingsMap::object();
    last_selected_.reset();
    // Whatever the file holds stays readable for the user, whatever later writes do.
    std::error_code ignored;
    if (!backup_tried && fs::is_regular_file(settings_file_, ignored)) {
      try {
        make_backup();
      } catch (const std::exception& backup_error) {
        log_error(std::string("Error creating backup: ") + backup_error.what());
      }
    }
    return {LoadOutcome::failed, std::nullopt};
  }
}

void SettingsStore::fill_map(SettingsMap&& parsed) {
  for (auto& [key, value] : parsed.items()) {
    if (is_reserved_key(key)) {
      if (key == kLastSelectedKey) last_selected_ = value;
      map_[key] = std::move(value);
    } else if (value.is_object()) {
      std::string name = clean_setting_name(key);
      if (!name.empty()) map_[name] = std::move(value);
    }
  }
}

void SettingsStore::write_full(const std::string& current_profile) const {
  SettingsMap composed = SettingsMap::object();
  composed[kLastSelectedKey] = current_profile;
  const auto scale = map_.find(kWindowScaleKey);
  composed[kWindowScaleKey] = scale == map_.end() ? SettingsMap(1.0) : *scale;
  for (const auto& [key, value] : map_.items()) {
    if (key != kLastSelectedKey && key != kWindowScaleKey) composed[key] = value;
  }
  replace_file_atomically(settings_file_, written_form(composed));
}

void SettingsStore::write_plain() const {
  replace_file_atomically(settings_file_, written_form(map_));
}

void SettingsStore::save_profile(const std::string& name, const FormState& form,
                                 const WindowGeometry& window) {
  print_line(
      window_numbers(window, "Saving window position - X: ", ", Y: ", ", Width: ", ", Height: "));
  map_[name] = build_profile_record(form, window);
  write_full(name);
  print_line("Saved setting: " + name);
  print_line(window_numbers(window, "Saved window position: x=", ", y=", ", width=", ", height="));
}

void SettingsStore::add_new_profile(const std::string& name, const FormState& form) {
  map_[name] = build_new_profile_record(form);
}

}  // namespace qmrk
