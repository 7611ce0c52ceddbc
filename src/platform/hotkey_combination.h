#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qmrk::platform {

// Keys a hotkey can name that type no character (space counts as a character).
enum class NamedKey {
  kNone,
  kTab,
  kEnter,
  kEscape,
  kBackspace,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kUp,
  kDown,
  kLeft,
  kRight,
  kPrint,
  kPause,
  kScrollLock,
  kFunction,  // f1 .. f24, see function_number
};

// One hotkey, read from its combination text. Exactly one way of naming the key is set:
// a character, a named key, or a function key.
struct HotkeyCombination {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  // The canonical key name: the character itself in UTF-8 ("c", "5", ",", "ö"), or "space",
  // "tab", "enter", "escape", "backspace", "home", "end", "insert", "delete", "page_up",
  // "page_down", "up", "down", "left", "right", "print", "pause", "scroll_lock", "f1" .. "f24".
  std::string key;
  char32_t character = 0;  // the Unicode code point the key types (U+0020 for space), else 0
  NamedKey named = NamedKey::kNone;
  int function_number = 0;  // 1 .. 24 when named is kFunction

  // The canonical combination text ("ctrl+alt+shift+page_up"); two texts that name the same
  // hotkey ("ctrl+esc", "Ctrl+Escape") give the same canonical text.
  std::string text() const;
};

// Reads a combination text: any of the modifiers ctrl, alt and shift, each at most once,
// followed by one key name, joined by "+" ("ctrl+alt+shift+c", "shift+x", "c", "ctrl++",
// "f5"). Letters are compared without regard to case; blanks count as part of a name.
// Key names: any single character, "space", "tab", "enter" or "return", "escape" or "esc",
// "backspace", "home", "end", "insert", "delete", "page_up" ("pageup"), "page_down"
// ("pagedown"), "up", "down", "left", "right", "print" ("print_screen"), "pause",
// "scroll_lock" ("scrolllock"), "f1" .. "f24", and the punctuation names
// "comma", "period" ("dot"), "minus", "plus", "equal" ("equals"), "slash", "backslash",
// "semicolon", "apostrophe" ("quote"), "grave" ("backtick"), "bracketleft"
// ("left_bracket"), "bracketright" ("right_bracket"), which stand for their character.
// Throws std::runtime_error: "unknown key name 'ab'", "the hotkey 'ctrl+' has no key",
// "malformed hotkey 'ctrl+c+d': expected ctrl, alt, shift and one key joined by '+'",
// "malformed hotkey 'ctrl+ctrl+c': ctrl is named twice".
HotkeyCombination parse_hotkey_combination(std::string_view text);

// Reads a combination text as the hotkey services register it: as parse_hotkey_combination,
// and refusing a key without Ctrl, Alt or Shift, which would be taken from every program
// (Enter, a letter, the space bar), unless no program needs the key for itself: F1 .. F24,
// Print, Pause and Scroll Lock may stand alone. Throws std::runtime_error with the reason.
HotkeyCombination parse_hotkey_to_register(std::string_view text);

// The combination text the hotkey service is given: the names of the set modifiers in the
// order "ctrl", "alt", "shift", then the key in lower case, joined by "+". The key is taken
// as it is otherwise (blanks stay): (true, false, true, "X") gives "ctrl+shift+x".
std::string combination_text(bool ctrl, bool alt, bool shift, std::string_view key);

// The same hotkey as people read it: "Ctrl", "Alt", "Shift", then the key in upper case,
// joined by "+": (true, true, true, "c") gives "Ctrl+Alt+Shift+C".
std::string display_text(bool ctrl, bool alt, bool shift, std::string_view key);

// Reasons every hotkey service gives in the same words, so a refusal reads alike on every
// system. `combination` is the text the caller passed.
std::runtime_error hotkey_taken_error(std::string_view combination);
std::runtime_error hotkey_already_registered_error(std::string_view combination);
std::runtime_error hotkey_not_registered_error(std::string_view combination);
std::runtime_error key_not_on_keyboard_error(std::string_view combination, std::string_view key);

}  // namespace qmrk::platform
