#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_map.h"

namespace qmrk {

inline constexpr std::string_view kNameWithoutValidCharacters =
    "Setting name must contain valid characters";
inline constexpr std::string_view kNameAlreadyExists = "A setting with this name already exists!";

// The verdict on a name typed for a new profile. Neither member set: nothing is done (the
// name is only white space).
struct NewNameCheck {
  std::optional<std::string> accepted;  // the clean name to create
  std::optional<std::string> error;     // the text of the "Error" box; the dialog stays open
};

// Trims white space from both ends, then cleans the name; blanks that cleaning brings to an
// end stay. A name the map already holds as a key, reserved or not, is refused.
NewNameCheck check_new_setting_name(std::string_view typed, const SettingsMap& settings);

}  // namespace qmrk
