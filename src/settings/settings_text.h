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

// A name that one object of a settings file gives to more than one member.
struct RepeatedName {
  // What holds the object, outermost first: member names, and "item N" for the elements of a
  // list. Empty: the top level.
  std::vector<std::string> where;
  std::string name;
  std::size_t members = 2;  // how many members of that object bear it
  bool operator==(const RepeatedName&) const = default;
};

// Of the names given more than once, this many are described; the others are counted.
inline constexpr std::size_t kMaxDescribedRepeats = 20;

struct ParsedSettings {
  // Every member of the text, in its order; of members of one name in one object, the last is
  // the one found by that name, the others are kept in their places (append_member).
  SettingsMap value;
  // The first kMaxDescribedRepeats names given more than once, in the order of their second
  // appearance, and how many such names there are in all.
  std::vector<RepeatedName> repeated;
  std::size_t repeated_count = 0;
};

// Reads the bytes of a settings file in one pass. Throws std::runtime_error when they are not
// UTF-8 (checked over the whole text first) and InvalidJsonText when they are not JSON text.
ParsedSettings parse_settings_document(std::string_view bytes);
// The value alone.
SettingsMap parse_settings_text(std::string_view bytes);

// The same for a whole settings file, which must hold an object: any other top-level value
// throws std::runtime_error.
ParsedSettings parse_settings_file_text(std::string_view bytes);
SettingsMap parse_settings_object(std::string_view bytes);

}  // namespace qmrk
