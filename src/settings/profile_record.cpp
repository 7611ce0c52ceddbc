#include "settings/profile_record.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "core/number_text.h"

namespace qmrk {
namespace {

// Turns an entry's text into a number at save time, so that the record holds a number and not
// text. For "abc" in the interval entry the message is "min_interval: 'abc' is not a number".
double typed_number(const std::string& member, const std::string& text) {
  const std::optional<double> number = parse_number(text);
  if (!number) throw std::invalid_argument(member + ": '" + text + "' is not a number");
  return *number;
}

// Goes through QString because the text is UTF-8: an "é" becomes "É", which a byte by byte
// conversion would miss.
std::string upper_case(const std::string& text) {
  return QString::fromStdString(text).toUpper().toStdString();
}

// The order of the assignments is the order in the file, since a new key goes to the end of the
// map. It also decides which bad number is reported when both are bad: min_interval.
void add_new_profile_members(SettingsMap& record, const FormState& form) {
  record["save_path"] = form.save_path_var.get();
  record["screenshot_area"] = form.screenshot_area_var.get();
  record["monitor_area"] = form.monitor_area_var.get();
  record["sensitivity"] = form.sensitivity();
  record["min_interval"] = typed_number("min_interval", form.interval_var.get());
  record["auto_stop_enabled"] = form.auto_stop_var.get();
  record["auto_stop_minutes"] = typed_number("auto_stop_minutes", form.auto_stop_minutes.get());
}

// Reads the members of a record by name, each with its default. A member of an unexpected type
// gives its default too, and what was wrong and what replaced it is noted in `problems`: the
// members that are right are used all the same.
class RecordReader {
 public:
  RecordReader(const SettingsMap& record, std::string where, std::vector<std::string>& problems)
      : record_(record), where_(std::move(where)), problems_(problems) {
    if (!record_.is_object()) {
      problems_.push_back(where_ + " is " + describe_json_type(record_) +
                          ", not an object: every member takes its default");
    }
  }

  std::string text(const char* key, std::string_view fallback) const {
    const SettingsMap* value = find(key);
    if (!value) return std::string(fallback);
    if (!value->is_string())
      return replaced(key, *value, "a text", quoted(fallback), std::string(fallback));
    return value->get<std::string>();
  }

  // A number shown in an entry, in the form it was stored in; a stored text is shown as it is.
  std::string number_text(const char* key, std::string_view fallback) const {
    const SettingsMap* value = find(key);
    if (!value) return std::string(fallback);
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_float()) return format_double_shortest(value->get<double>());
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    return replaced(key, *value, "a number", std::string(fallback), std::string(fallback));
  }

  double number(const char* key, double fallback) const {
    const SettingsMap* value = find(key);
    if (!value) return fallback;
    if (!value->is_number()) {
      const std::string used = fallback == std::trunc(fallback)
                                   ? std::to_string(static_cast<long long>(fallback))
                                   : format_double_shortest(fallback);
      return replaced(key, *value, "a number", used, fallback);
    }
    return value->get<double>();
  }

  // None when the member is missing or of the wrong type (the latter noted).
  std::optional<double> optional_number(const char* key, const char* meaning_of_none) const {
    const SettingsMap* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_number()) {
      return replaced(key, *value, "a number", meaning_of_none, std::optional<double>());
    }
    return value->get<double>();
  }

  bool flag(const char* key, bool fallback) const {
    const SettingsMap* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) {
      return replaced(key, *value, "true or false", fallback ? "true" : "false", fallback);
    }
    return value->get<bool>();
  }

  // A list of texts; a missing member reads as an empty list. Of a list, the texts are kept.
  std::vector<std::string> texts(const char* key) const {
    const SettingsMap* value = find(key);
    if (!value) return {};
    if (!value->is_array()) {
      return replaced(key, *value, "a list of texts", "none", std::vector<std::string>());
    }
    std::vector<std::string> texts;
    for (const SettingsMap& item : *value) {
      if (item.is_string()) {
        texts.push_back(item.get<std::string>());
      } else {
        replaced(key, item, "a list of texts", "left out", 0);
      }
    }
    return texts;
  }

  // A missing member reads as an empty object, whose members then take their defaults.
  RecordReader object(const char* key) const {
    static const SettingsMap empty = SettingsMap::object();
    const SettingsMap* value = find(key);
    return RecordReader(value ? *value : empty, "member \"" + std::string(key) + "\" of " + where_,
                        problems_);
  }

 private:
  const SettingsMap* find(const char* key) const {
    if (!record_.is_object()) return nullptr;
    const auto it = record_.find(key);
    return it == record_.end() ? nullptr : &*it;
  }

  static std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

  template <typename Value>
  Value replaced(const char* key, const SettingsMap& value, const char* expected,
                 const std::string& used, Value fallback) const {
    problems_.push_back("member \"" + std::string(key) + "\" of " + where_ + " is " +
                        describe_json_type(value) + ", expected " + expected + ": using " + used);
    return fallback;
  }

  const SettingsMap& record_;
  std::string where_;
  std::vector<std::string>& problems_;
};

// The limits of the save folder, by their members' names (of a form, or of a const one).
template <typename Form>
auto folder_limits(Form& form) {
  return std::array{std::pair{"max_captures", &form.max_captures},
                    std::pair{"max_megabytes", &form.max_megabytes},
                    std::pair{"max_age_days", &form.max_age_days}};
}

// The members after the shortcut, which older records lack. Each is written only when it is
// not its default, whose meaning a missing member has: a profile that never used them is
// written as it always was, and reads the same in older versions of the program.
void add_advanced_members(SettingsMap& record, const FormState& form) {
  if (form.pixel_tolerance.get() != kDefaultPixelTolerance) {
    record["pixel_tolerance"] = form.pixel_tolerance.get();
  }
  if (const std::optional<double> percent = form.min_changed_percent.get()) {
    record["min_changed_percent"] = *percent;
  }
  if (form.hide_while_capturing.get()) record["hide_while_capturing"] = true;
  if (form.notify_each_capture.get()) record["notify_each_capture"] = true;
  if (form.compare_colour.get()) record["compare_colour"] = true;
  if (form.skip_single_colour.get()) record["skip_single_colour"] = true;
  if (form.settle_seconds.get() > 0) record["settle_seconds"] = form.settle_seconds.get();
  if (form.skip_repeats.get()) record["skip_repeats"] = true;
  if (form.save_every_time.get()) record["save_every_time"] = true;
  for (const auto& [key, value] : folder_limits(form)) {
    if (value->get() > 0) record[key] = value->get();
  }
  if (form.stop_when_disk_low.get()) record["stop_when_disk_low"] = true;
  if (!form.run_after_capture.get().empty())
    record["run_after_capture"] = form.run_after_capture.get();
  if (form.pause_when_locked.get()) record["pause_when_locked"] = true;
  if (!form.pause_for_windows.get().empty()) {
    record["pause_for_windows"] = form.pause_for_windows.get();
  }
}

// Written only when they are not their defaults: a record without them means the defaults.
bool is_left_out_at_default(std::string_view key) {
  return key == "ignore_areas" || key == "pixel_tolerance" || key == "min_changed_percent" ||
         key == "hide_while_capturing" || key == "notify_each_capture" || key == "compare_colour" ||
         key == "skip_single_colour" || key == "settle_seconds" || key == "skip_repeats" ||
         key == "save_every_time" || key == "max_captures" || key == "max_megabytes" ||
         key == "max_age_days" || key == "stop_when_disk_low" || key == "run_after_capture" ||
         key == "pause_when_locked" || key == "pause_for_windows";
}

// A stored number brought into [low, high]; a hand-edited value outside is said so and
// clamped, and the file keeps it until the next save.
double within(const char* key, double value, double low, double high) {
  // std::clamp gives back a value inside the range unchanged, so the exact comparison below is
  // true only for one outside: 150 in [0, 100] becomes 100 and is printed.
  const double clamped = std::clamp(value, low, high);
  if (clamped != value) {
    print_line(std::string(key) + " " + format_double_shortest(value) + " is outside " +
               format_double_shortest(low) + " to " + format_double_shortest(high) + ": using " +
               format_double_shortest(clamped));
  }
  return clamped;
}

// The largest limit of the save folder a file may give: far above any folder's reach.
constexpr double kMostFolderLimit = 1e9;

// What differs between picking a profile and the start-up restore. `area` is a view, so its text
// must last until apply_profile_record returns.
struct RestoreDefaults {
  std::string_view area;
  bool sets_auto_close;
};

std::vector<std::string> apply_profile_record(const SettingsMap& record, FormState& form,
                                              const RestoreDefaults& defaults) {
  std::vector<std::string> problems;
  const RecordReader r(record, "the setting", problems);
  form.save_path_var.set(r.text("save_path", ""));
  form.screenshot_area_var.set(r.text("screenshot_area", defaults.area));
  form.monitor_area_var.set(r.text("monitor_area", defaults.area));
  form.sensitivity_var.set(r.number("sensitivity", 50));
  form.interval_var.set(r.number_text("min_interval", "1.0"));
  form.auto_stop_var.set(r.flag("auto_stop_enabled", false));
  form.auto_stop_minutes.set(r.number_text("auto_stop_minutes", "60"));
  if (defaults.sets_auto_close) form.auto_close_var.set(r.flag("auto_close", false));
  form.intermittent_seconds.set(r.number_text("intermittent_seconds", "5"));
  form.intermittent_minutes.set(r.number_text("intermittent_minutes", "10"));
  const RecordReader shortcut = r.object("manual_capture_shortcut");
  form.ctrl_var.set(shortcut.flag("ctrl", true));
  form.alt_var.set(shortcut.flag("alt", true));
  form.shift_var.set(shortcut.flag("shift", true));
  form.key_var.set(shortcut.text("key", "C"));
  form.ignore_areas.set(r.texts("ignore_areas"));
  const double tolerance = r.number("pixel_tolerance", kDefaultPixelTolerance);
  form.pixel_tolerance.set(
      static_cast<int>(std::trunc(within("pixel_tolerance", tolerance, 0, kMaxPixelTolerance))));
  form.min_changed_percent.set(
      r.optional_number("min_changed_percent", "the threshold the sensitivity gives"));
  if (const std::optional<double> percent = form.min_changed_percent.get()) {
    form.min_changed_percent.set(within("min_changed_percent", *percent, 0, 100));
  }
  form.hide_while_capturing.set(r.flag("hide_while_capturing", false));
  form.notify_each_capture.set(r.flag("notify_each_capture", false));
  form.compare_colour.set(r.flag("compare_colour", false));
  form.skip_single_colour.set(r.flag("skip_single_colour", false));
  form.settle_seconds.set(
      within("settle_seconds", r.number("settle_seconds", 0), 0, kMostSettleSeconds));
  form.skip_repeats.set(r.flag("skip_repeats", false));
  form.save_every_time.set(r.flag("save_every_time", false));
  for (const auto& [key, value] : folder_limits(form)) {
    // A whole number of at least 1; a fraction counts as the next whole one, so that a limit
    // never keeps less than the file asked for.
    const std::optional<double> limit = r.optional_number(key, "no limit");
    value->set(limit ? static_cast<int>(std::ceil(within(key, *limit, 1, kMostFolderLimit))) : 0);
  }
  form.stop_when_disk_low.set(r.flag("stop_when_disk_low", false));
  form.run_after_capture.set(r.texts("run_after_capture"));
  form.pause_when_locked.set(r.flag("pause_when_locked", false));
  form.pause_for_windows.set(r.texts("pause_for_windows"));
  return problems;
}

}  // namespace

SettingsMap merged_profile_record(const SettingsMap& stored, SettingsMap fresh) {
  if (!stored.is_object()) return fresh;
  // The members the program does not write, each after the member the program writes that
  // came before it in the stored record (after none: first). Among them are the earlier copies
  // of a name the file gave twice, also of a member the program writes: each is placed before
  // the member of its name that is used, or it would be the one used at the next start.
  struct Kept {
    std::string_view after;
    std::string_view key;
    const SettingsMap* value;
    bool placed = false;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string_view, std::vector<std::size_t>> earlier_copies;
  std::string_view after;
  for (const auto& [key, value] : stored.items()) {
    const bool written = fresh.contains(key);
    // Left out at its default: the earlier copies go with it, or they would be used.
    if (!written && is_left_out_at_default(key)) continue;
    const bool overridden = is_overridden(stored, key, value);
    if (written && !overridden) {
      after = key;
      continue;
    }
    if (overridden) earlier_copies[key].push_back(kept.size());
    kept.push_back({after, key, &value});
  }
  SettingsMap merged = SettingsMap::object();
  const auto place = [&](Kept& k) {
    k.placed = true;
    append_member(merged, k.key, *k.value);
  };
  const auto place_earlier_copies = [&](std::string_view key) {
    const auto copies = earlier_copies.find(key);
    if (copies == earlier_copies.end()) return;
    for (const std::size_t copy : copies->second) {
      if (!kept[copy].placed) place(kept[copy]);
    }
  };
  const auto place_kept_after = [&](std::string_view member) {
    for (Kept& k : kept) {
      if (k.placed || k.after != member) continue;
      place_earlier_copies(k.key);
      if (!k.placed) place(k);
    }
  };
  place_kept_after("");
  for (auto& [key, value] : fresh.items()) {
    place_earlier_copies(key);
    const auto old = stored.find(key);
    append_member(merged, key,
                  old != stored.end() && old->is_object() && value.is_object()
                      ? merged_profile_record(*old, std::move(value))
                      : std::move(value));
    place_kept_after(key);
  }
  return merged;
}

SettingsMap build_new_profile_record(const FormState& form) {
  SettingsMap record = SettingsMap::object();
  add_new_profile_members(record, form);
  return record;
}

SettingsMap build_profile_record(const FormState& form, const WindowGeometry& window) {
  SettingsMap record = SettingsMap::object();
  add_new_profile_members(record, form);
  record["auto_close"] = form.auto_close_var.get();
  record["intermittent_seconds"] =
      typed_number("intermittent_seconds", form.intermittent_seconds.get());
  record["intermittent_minutes"] =
      typed_number("intermittent_minutes", form.intermittent_minutes.get());
  record["window_x"] = window.x;
  record["window_y"] = window.y;
  record["window_width"] = window.width;
  record["window_height"] = window.height;
  SettingsMap shortcut = SettingsMap::object();
  shortcut["ctrl"] = form.ctrl_var.get();
  shortcut["alt"] = form.alt_var.get();
  shortcut["shift"] = form.shift_var.get();
  shortcut["key"] = upper_case(form.key_var.get());
  record["manual_capture_shortcut"] = std::move(shortcut);
  // Only a profile that has ignored areas says so: the records of the others stay as they
  // were before there were any.
  if (!form.ignore_areas.get().empty()) record["ignore_areas"] = form.ignore_areas.get();
  add_advanced_members(record, form);
  return record;
}

std::vector<std::string> apply_selected_profile(const SettingsMap& record, FormState& form) {
  return apply_profile_record(record, form, {kAreaPlaceholder, false});
}

std::vector<std::string> apply_last_selected_profile(const SettingsMap& record, FormState& form) {
  return apply_profile_record(record, form, {"", true});
}

}  // namespace qmrk
