#include "settings/profile_record.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/number_text.h"

namespace qmrk {
namespace {

double typed_number(const std::string& member, const std::string& text) {
  const std::optional<double> number = parse_number(text);
  if (!number) throw std::invalid_argument(member + ": '" + text + "' is not a number");
  return *number;
}

std::string upper_case(const std::string& text) {
  return QString::fromStdString(text).toUpper().toStdString();
}

void add_new_profile_members(SettingsMap& record, const FormState& form) {
  record["save_path"] = form.save_path_var.get();
  record["screenshot_area"] = form.screenshot_area_var.get();
  record["monitor_area"] = form.monitor_area_var.get();
  record["sensitivity"] = form.sensitivity();
  record["min_interval"] = typed_number("min_interval", form.interval_var.get());
  record["auto_stop_enabled"] = form.auto_stop_var.get();
  record["auto_stop_minutes"] = typed_number("auto_stop_minutes", form.auto_stop_minutes.get());
}

// Reads the members of a record by name, each with its default, refusing unexpected types.
class RecordReader {
 public:
  RecordReader(const SettingsMap& record, std::string where)
      : record_(record), where_(std::move(where)) {
    if (!record_.is_object()) {
      throw std::invalid_argument(where_ + " is " + describe_json_type(record_) +
                                  ", not an object");
    }
  }

  std::string text(const char* key, std::string_view fallback) const {
    const SettingsMap* value = find(key);
    if (!value) return std::string(fallback);
    if (!value->is_string()) throw unexpected(key, *value, "a text");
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
    throw unexpected(key, *value, "a number");
  }

  double number(const char* key, double fallback) const {
    return optional_number(key).value_or(fallback);
  }

  std::optional<double> optional_number(const char* key) const {
    const SettingsMap* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_number()) throw unexpected(key, *value, "a number");
    return value->get<double>();
  }

  bool flag(const char* key, bool fallback) const {
    const SettingsMap* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) throw unexpected(key, *value, "true or false");
    return value->get<bool>();
  }

  // A list of texts; a missing member reads as an empty list.
  std::vector<std::string> texts(const char* key) const {
    const SettingsMap* value = find(key);
    if (!value) return {};
    if (!value->is_array()) throw unexpected(key, *value, "a list of texts");
    std::vector<std::string> texts;
    for (const SettingsMap& item : *value) {
      if (!item.is_string()) throw unexpected(key, item, "a list of texts");
      texts.push_back(item.get<std::string>());
    }
    return texts;
  }

  // A missing member reads as an empty object, whose members then take their defaults.
  RecordReader object(const char* key) const {
    static const SettingsMap empty = SettingsMap::object();
    const SettingsMap* value = find(key);
    return RecordReader(value ? *value : empty, "member \"" + std::string(key) + "\" of " + where_);
  }

 private:
  const SettingsMap* find(const char* key) const {
    const auto it = record_.find(key);
    return it == record_.end() ? nullptr : &*it;
  }

  std::invalid_argument unexpected(const char* key, const SettingsMap& value,
                                   const char* expected) const {
    return std::invalid_argument("member \"" + std::string(key) + "\" of " + where_ + " is " +
                                 describe_json_type(value) + ", expected " + expected);
  }

  const SettingsMap& record_;
  std::string where_;
};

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
}

// A stored number brought into [low, high]; a hand-edited value outside is said so and
// clamped, and the file keeps it until the next save.
double within(const char* key, double value, double low, double high) {
  const double clamped = std::clamp(value, low, high);
  if (clamped != value) {
    print_line(std::string(key) + " " + format_double_shortest(value) + " is outside " +
               format_double_shortest(low) + " to " + format_double_shortest(high) + ": using " +
               format_double_shortest(clamped));
  }
  return clamped;
}

struct RestoreDefaults {
  std::string_view area;
  bool sets_auto_close;
};

void apply_profile_record(const SettingsMap& record, FormState& form,
                          const RestoreDefaults& defaults) {
  const RecordReader r(record, "the setting");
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
  form.min_changed_percent.set(r.optional_number("min_changed_percent"));
  if (const std::optional<double> percent = form.min_changed_percent.get()) {
    form.min_changed_percent.set(within("min_changed_percent", *percent, 0, 100));
  }
  form.hide_while_capturing.set(r.flag("hide_while_capturing", false));
  form.notify_each_capture.set(r.flag("notify_each_capture", false));
}

}  // namespace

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

void apply_selected_profile(const SettingsMap& record, FormState& form) {
  apply_profile_record(record, form, {kAreaPlaceholder, false});
}

void apply_last_selected_profile(const SettingsMap& record, FormState& form) {
  apply_profile_record(record, form, {"", true});
}

}  // namespace qmrk
