#include "settings/settings_map.h"

#include <QChar>
#include <unordered_set>

#include "platform/utf8_text.h"

namespace qmrk {

SettingsMap& append_member(SettingsMap& object, std::string_view key, SettingsMap value) {
  return object.get_ref<SettingsMap::object_t&>().append(key, std::move(value))->second;
}

bool is_overridden(const SettingsMap& object, std::string_view key, const SettingsMap& member) {
  const auto& members = object.get_ref<const SettingsMap::object_t&>();
  const auto found = members.find(key);
  return found == members.end() || &found->second != &member;
}

bool is_reserved_key(std::string_view key) { return key.starts_with("__"); }

bool is_profile_name(std::string_view key) {
  // "__" alone begins and ends with itself, so it is not offered.
  return !(key.starts_with("__") && key.ends_with("__"));
}

std::vector<std::string> profile_names(const SettingsMap& settings) {
  std::vector<std::string> names;
  // A name given twice is offered once, where it first stands, for the member used: the last.
  std::unordered_set<std::string_view> given_twice;
  for (const auto& [key, member] : settings.items()) {
    if (!is_profile_name(key)) continue;
    const SettingsMap* value = &member;
    if (is_overridden(settings, key, member)) {
      if (!given_twice.insert(key).second) continue;
      value = &*settings.find(key);
    } else if (given_twice.contains(key)) {
      continue;
    }
    // Kept as they were read, never offered: members that hold no profile record, and records
    // whose name would clean to one another profile has.
    if (!is_reserved_key(key) && (!value->is_object() || clean_setting_name(key) != key)) continue;
    names.push_back(key);
  }
  return names;
}

std::string describe_json_type(const SettingsMap& value) {
  if (value.is_null()) return "null";
  const std::string name = value.type_name();
  // A vowel at position 0 takes "an": "an object", but "a number".
  return (name.find_first_of("aeiou") == 0 ? "an " : "a ") + name;
}

std::string clean_setting_name(std::string_view name) {
  std::string clean;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = read_code_point(name, pos);
    if (!c) {
      ++pos;  // a stray byte is no letter
      continue;
    }
    if (QChar::isLetterOrNumber(*c) || *c == U' ' || *c == U'-' || *c == U'_') {
      // Copies the character's own bytes, from start to where the read left pos: "a/b 1" becomes
      // "ab 1".
      clean.append(name.substr(start, pos - start));
    }
  }
  return clean;
}

}  // namespace qmrk
