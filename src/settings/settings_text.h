#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_map.h"

namespace qmrk {

// The text of settings.json for a value: one member or element per line, 4 blanks per level,
// ": " after keys, "," at line ends, {} and [] for empty containers, pure ASCII (every other
// character as a lower-case \u escape, surrogate pairs beyond U+FFFF), floating values in the
// shortest form that reads back with a decimal point or exponent, no final line break.
// Throws std::invalid_argument for what the text cannot hold (a float that is not finite, a
// string that is not UTF-8, binary data).
std::string written_form(const SettingsMap& value);

// Bytes that are not JSON text: a syntax error, a byte-order mark, a number too large for a
// double, nesting deeper than kMaxJsonDepth.
class InvalidJsonText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nesting beyond this is refused before parsing: copying and writing a value recurse.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Reads the bytes of a settings file. Throws std::runtime_error when they are not UTF-8 (checked
// over the whole text first) and InvalidJsonText when they are not JSON text. Of members named
// twice in one object, the later value counts.
SettingsMap parse_settings_text(std::string_view bytes);

// The keys that a JSON object text names more than once at its top level, in the order of their
// second appearance (the parser keeps only the later value of each). Empty for text that is
// not a JSON object.
std::vector<std::string> repeated_top_level_keys(std::string_view bytes);

// The same for a whole settings file, which must hold an object: any other top-level value
// throws std::runtime_error.
SettingsMap parse_settings_object(std::string_view bytes);

}  // namespace qmrk
