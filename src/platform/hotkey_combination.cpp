/*
 * Turns hotkey texts into HotkeyCombination values and back, so that different spellings of one
 * hotkey end in the same canonical text. Parsing lowers the case, strips the modifier prefixes,
 * then tries the remainder as a single character, a name from the table and a function key, in
 * that order. Reading a text for registration runs the same parser and then refuses most keys
 * without a modifier. The way back joins the modifier names in a fixed order with the key. The
 * tables are constant, so calls share no changing state.
 */
#include "platform/hotkey_combination.h"

#include <array>
#include <charconv>
#include <optional>

#include "platform/utf8_text.h"

namespace qmrk::platform {
namespace {

// Upper-case letters first .. last whose lower-case form lies lower_delta further on: every
// code point with stride 1, or every other one (upper, then its lower case) with stride 2.
// Covers the letters of the keyboards people use with this program (Latin, Greek,
// Cyrillic); other characters keep their case.
struct CaseRange {
  char32_t first;
  char32_t last;
  int lower_delta;
  int stride;
};

// The Latin-1 letters are split around 0xD7, the multiplication sign, which has no lower case. A
// delta may be negative: 0x178 has -121, which leads to 0xFF.
constexpr std::array<CaseRange, 13> kCaseRanges{{
    {U'A', U'Z', 32, 1},
    {0xC0, 0xD6, 32, 1},
    {0xD8, 0xDE, 32, 1},
    {0x100, 0x12F, 1, 2},
    {0x132, 0x137, 1, 2},
    {0x139, 0x148, 1, 2},
    {0x14A, 0x177, 1, 2},
    {0x178, 0x178, 0xFF - 0x178, 1},
    {0x179, 0x17E, 1, 2},
    {0x391, 0x3A1, 32, 1},
    {0x3A3, 0x3A9, 32, 1},
    {0x400, 0x40F, 80, 1},
    {0x410, 0x42F, 32, 1},
}};

// With stride 2 the distance from first tells the cases apart: 0x100 is 0 away and counts as upper
// case, 0x101 is 1 away and does not.
bool is_upper_in(const CaseRange& range, char32_t c) {
  return c >= range.first && c <= range.last && (range.stride == 1 || (c - range.first) % 2 == 0);
}

char32_t lower_case(char32_t c) {
  for (const CaseRange& range : kCaseRanges) {
    if (is_upper_in(range, c))
      return static_cast<char32_t>(static_cast<int>(c) + range.lower_delta);
  }
  return c;
}

// Takes each range's delta off and accepts the result only if it is an upper-case letter of that
// range: 'c' (0x63) less 32 is 0x43, within A to Z. A code point below the delta wraps to a huge
// value that no range holds.
char32_t upper_case(char32_t c) {
  for (const CaseRange& range : kCaseRanges) {
    const auto upper = static_cast<char32_t>(static_cast<int>(c) - range.lower_delta);
    if (is_upper_in(range, upper)) return upper;
  }
  return c;
}

// Bytes that are not UTF-8 pass through unchanged.
std::string change_case(std::string_view text, char32_t (*convert)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  // The loop has no step of its own: read_code_point has to move pos past a character it reads and
  // leave it in place when it fails, so that the fallback copies the right byte.
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::optional<char32_t> c = read_code_point(text, pos)) {
      append_utf8(out, convert(*c));
    } else {
      out += text[pos++];
    }
  }
  return out;
}

std::string to_lower(std::string_view text) { return change_case(text, lower_case); }
std::string to_upper(std::string_view text) { return change_case(text, upper_case); }

// The code point when the text is exactly one character a key can type: no control
// characters (those keys have names).
std::optional<char32_t> single_character(std::string_view text) {
  std::size_t pos = 0;
  const std::optional<char32_t> c = read_code_point(text, pos);
  if (!c || pos != text.size()) return std::nullopt;
  if (*c < 0x20 || (*c >= 0x7F && *c < 0xA0)) return std::nullopt;
  return c;
}

struct KeyName {
  std::string_view name;
  NamedKey named;      // kNone for a name that stands for a character
  char32_t character;  // the character of a punctuation name, else 0
};

// The first entry of each key is its canonical name.
constexpr std::array<KeyName, 42> kKeyNames{{
    {"space", NamedKey::kNone, U' '},
    {"tab", NamedKey::kTab, 0},
    {"enter", NamedKey::kEnter, 0},
    {"return", NamedKey::kEnter, 0},
    {"escape", NamedKey::kEscape, 0},
    {"esc", NamedKey::kEscape, 0},
    {"backspace", NamedKey::kBackspace, 0},
    {"home", NamedKey::kHome, 0},
    {"end", NamedKey::kEnd, 0},
    {"insert", NamedKey::kInsert, 0},
    {"delete", NamedKey::kDelete, 0},
    {"page_up", NamedKey::kPageUp, 0},
    {"pageup", NamedKey::kPageUp, 0},
    {"page_down", NamedKey::kPageDown, 0},
    {"pagedown", NamedKey::kPageDown, 0},
    {"up", NamedKey::kUp, 0},
    {"down", NamedKey::kDown, 0},
    {"left", NamedKey::kLeft, 0},
    {"right", NamedKey::kRight, 0},
    {"print", NamedKey::kPrint, 0},
    {"print_screen", NamedKey::kPrint, 0},
    {"pause", NamedKey::kPause, 0},
    {"scroll_lock", NamedKey::kScrollLock, 0},
    {"scrolllock", NamedKey::kScrollLock, 0},
    {"comma", NamedKey::kNone, U','},
    {"period", NamedKey::kNone, U'.'},
    {"dot", NamedKey::kNone, U'.'},
    {"minus", NamedKey::kNone, U'-'},
    {"plus", NamedKey::kNone, U'+'},
    {"equal", NamedKey::kNone, U'='},
    {"equals", NamedKey::kNone, U'='},
    {"slash", NamedKey::kNone, U'/'},
    {"backslash", NamedKey::kNone, U'\\'},
    {"semicolon", NamedKey::kNone, U';'},
    {"apostrophe", NamedKey::kNone, U'\''},
    {"quote", NamedKey::kNone, U'\''},
    {"grave", NamedKey::kNone, U'`'},
    {"backtick", NamedKey::kNone, U'`'},
    {"bracketleft", NamedKey::kNone, U'['},
    {"left_bracket", NamedKey::kNone, U'['},
    {"bracketright", NamedKey::kNone, U']'},
    {"right_bracket", NamedKey::kNone, U']'},
}};

// The first match wins, so kEscape gives "escape" and not "esc". Not meant for kNone, which would
// match "space", nor for kFunction, which has no entry and gives an empty view.
std::string_view canonical_name(NamedKey named) {
  for (const KeyName& entry : kKeyNames) {
    if (entry.named == named) return entry.name;
  }
  return {};
}

// 1 .. 24 for "f1" .. "f24" (no leading zero), else 0.
int function_key_number(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f' || name[1] == '0') return 0;
  int number = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data() + 1, end, number);
  // from_chars accepts a leading number, so "f1x" is caught only because stop falls short of end.
  // "f25" fails the range test.
  if (error != std::errc{} || stop != end || number < 1 || number > 24) return 0;
  return number;
}

// Fills in the key of `combination` from its name; false when the name is not known.
bool read_key_name(std::string_view name, HotkeyCombination& combination) {
  std::optional<char32_t> character = single_character(name);
  if (!character) {
    for (const KeyName& entry : kKeyNames) {
      if (entry.name != name) continue;
      if (entry.named != NamedKey::kNone) {
        combination.named = entry.named;
        combination.key = canonical_name(entry.named);
        return true;
      }
      // A punctuation name continues in the branch for typed characters, so "comma" and "," give
      // the same key.
      character = entry.character;
      break;
    }
  }
  if (character) {
    combination.character = *character;
    // Spelled out so that " " and "space" share one canonical text.
    if (*character == U' ') {
      combination.key = "space";
    } else {
      // Appends, so the key must be empty on entry, as it is in a fresh combination.
      append_utf8(combination.key, *character);
    }
    return true;
  }
  if (const int number = function_key_number(name); number != 0) {
    combination.named = NamedKey::kFunction;
    combination.function_number = number;
    combination.key = "f" + std::to_string(number);
    return true;
  }
  return false;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

// The key is already canonical here, so "Shift+Ctrl+Esc" comes back as "ctrl+shift+escape". The
// X11 service finds its registrations by comparing this text.
std::string HotkeyCombination::text() const { return combination_text(ctrl, alt, shift, key); }

HotkeyCombination parse_hotkey_combination(std::string_view text) {
  const std::string lowered = to_lower(text);
  std::string_view rest = lowered;
  HotkeyCombination combination;
  const std::array<std::pair<std::string_view, bool*>, 3> modifiers{{
      {"ctrl", &combination.ctrl},
      {"alt", &combination.alt},
      {"shift", &combination.shift},
  }};
  // Repeats until a pass strips nothing, because modifiers may come in any order: "shift+ctrl+c"
  // loses "shift+" in the first pass and "ctrl+" in the second.
  for (bool found = true; found;) {
    found = false;
    for (const auto& [name, flag] : modifiers) {
      // The size test comes first because it makes the index of the '+' valid. Without a '+' after
      // it a modifier name is not stripped, so a bare "ctrl" is left to be read as a key name and
      // is refused as unknown.
      if (rest.size() <= name.size() || !rest.starts_with(name) || rest[name.size()] != '+') {
        continue;
      }
      if (*flag) {
        throw std::runtime_error("malformed hotkey " + quoted(text) + ": " + std::string(name) +
                                 " is named twice");
      }
      *flag = true;
      rest.remove_prefix(name.size() + 1);
      found = true;
    }
  }
  if (rest.empty()) throw std::runtime_error("the hotkey " + quoted(text) + " has no key");
  // Must come before the search for '+', since "ctrl++" leaves "+" here, which is a valid key.
  if (read_key_name(rest, combination)) return combination;
  if (rest.find('+') != std::string_view::npos) {
    throw std::runtime_error("malformed hotkey " + quoted(text) +
                             ": expected ctrl, alt, shift and one key joined by '+'");
  }
  // Quotes the lowered remainder, so "Ctrl+AB" is reported as 'ab', while the other messages show
  // the caller's spelling.
  throw std::runtime_error("unknown key name " + quoted(rest));
}

HotkeyCombination parse_hotkey_to_register(std::string_view text) {
  HotkeyCombination combination = parse_hotkey_combination(text);
  const bool stands_alone_safely =
      combination.named == NamedKey::kFunction || combination.named == NamedKey::kPrint ||
      combination.named == NamedKey::kPause || combination.named == NamedKey::kScrollLock;
  // Shift alone is enough: "shift+x" passes and "x" is refused.
  if (!combination.ctrl && !combination.alt && !combination.shift && !stands_alone_safely) {
    throw std::runtime_error("the hotkey " + quoted(text) +
                             " has no Ctrl, Alt or Shift: the key alone would be taken from "
                             "every program (only F1-F24, Print, Pause and Scroll Lock may "
                             "stand alone)");
  }
  return combination;
}

namespace {

// The modifier names in their fixed order: ctrl, alt, shift.
std::string join_modifiers(bool ctrl, bool alt, bool shift,
                           const std::array<std::string_view, 3>& names, std::string_view key) {
  std::string text;
  // Matched with names by index, so both arrays must keep the same order.
  const std::array<bool, 3> set{ctrl, alt, shift};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (set[i]) text.append(names[i]).append("+");
  }
  return text.append(key);
}

}  // namespace

// Changes only the case of the key and resolves no aliases: "Esc" becomes "esc", not "escape".
std::string combination_text(bool ctrl, bool alt, bool shift, std::string_view key) {
  return join_modifiers(ctrl, alt, shift, {"ctrl", "alt", "shift"}, to_lower(key));
}

// Named keys are raised as a whole too, so "page_up" reads "PAGE_UP".
std::string display_text(bool ctrl, bool alt, bool shift, std::string_view key) {
  return join_modifiers(ctrl, alt, shift, {"Ctrl", "Alt", "Shift"}, to_upper(key));
}

// Like the three functions below, this returns the exception and leaves the throw to the caller.
std::runtime_error hotkey_taken_error(std::string_view combination) {
  return std::runtime_error(std::string(combination) + " is already taken by another program");
}

std::runtime_error hotkey_already_registered_error(std::string_view combination) {
  return std::runtime_error(std::string(combination) + " is already registered");
}

std::runtime_error hotkey_not_registered_error(std::string_view combination) {
  return std::runtime_error("no hotkey is registered as " + quoted(combination));
}

std::runtime_error key_not_on_keyboard_error(std::string_view combination, std::string_view key) {
  return std::runtime_error("cannot register " + std::string(combination) + ": the key " +
                            quoted(key) + " is not on the keyboard");
}

}  // namespace qmrk::platform
