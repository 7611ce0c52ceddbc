#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "settings/indexed_ordered_map.h"

namespace qmrk {

// The in-memory mirror of settings.json: an ordered map from keys to JSON values. Replacing a
// value keeps its key in place, a new key goes to the end, and the order is the file's order.
// Every object of it, the map itself and the records in it, finds its keys through an index.
using SettingsMap = nlohmann::basic_json<IndexedOrderedMap>;

inline constexpr std::string_view kLastSelectedKey = "__last_selected__";
inline constexpr std::string_view kWindowScaleKey = "__window_scale__";
inline constexpr std::string_view kWindowGeometryKey = "__window_geometry__";
inline constexpr std::string_view kWindowXKey = "__window_x__";
inline constexpr std::string_view kWindowYKey = "__window_y__";
inline constexpr std::string_view kWindowWidthKey = "__window_width__";
inline constexpr std::string_view kWindowHeightKey = "__window_height__";
// The desktop's token for the screen access the user granted (Wayland desktops), so that a
// later run is let in without asking again.
inline constexpr std::string_view kScreenCastTokenKey = "__screen_cast_token__";
// true once the user was told that the desktop has no system-wide hotkeys (Wayland desktops
// without the GlobalShortcuts portal), so that the box comes once, not at every start.
inline constexpr std::string_view kHotkeysUnavailableToldKey = "__hotkeys_unavailable_told__";

// Appends a member to an object even when it has one of that name: the new member is then the
// one used, and the other stays in its place (as when a file gives a name twice).
SettingsMap& append_member(SettingsMap& object, std::string_view key, SettingsMap value);

// Whether `member`, held by `object` under `key`, is followed by another member of that name,
// which is then the one used: the file gave the name more than once.
bool is_overridden(const SettingsMap& object, std::string_view key, const SettingsMap& member);

// Keys beginning with "__" belong to the program (window state, last selected profile) and are
// kept as they are; every other key names a profile.
bool is_reserved_key(std::string_view key);

// Whether the profile combobox offers the key: every key that does not both begin and end with
// "__" (so a hand-written "__x" is offered, "__x__" is not).
bool is_profile_name(std::string_view key);

// The offered keys of a map, in map order: every reserved key is_profile_name accepts, and the
// other keys that hold an object and are clean names. A name given twice is offered once, in the
// place of its first member, for the last.
std::vector<std::string> profile_names(const SettingsMap& settings);

// The kind of a JSON value for messages: "a string", "an array", "null".
std::string describe_json_type(const SettingsMap& value);

// Keeps the letters and digits of every script, blanks, "-" and "_", in their order; drops
// every other character. Trims nothing.
std::string clean_setting_name(std::string_view name);

}  // namespace qmrk
