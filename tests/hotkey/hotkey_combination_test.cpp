/*
 * Checks the reading and writing of hotkey texts against tables of inputs and expected results,
 * without a display or a running service. parse_hotkey_combination turns a text into modifiers and
 * one key, and parse_hotkey_to_register also refuses a key alone unless it is one of a few.
 * combination_text and display_text go the other way, from modifier flags and a key name to a
 * text. They do not check the key, so a bad one is refused only when the text is parsed.
 */
#include "platform/hotkey_combination.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmrk::platform {
namespace {

// Rows fill this by position, so the order of the members must match them. A key that types a
// character has its character set and named at kNone; any other key has character 0 and its own
// NamedKey, and function_number is nonzero only for F keys.
struct ParseCase {
  std::string text;
  bool ctrl;
  bool alt;
  bool shift;
  std::string key;
  char32_t character;
  NamedKey named;
  int function_number;
};

// Case is ignored, and a capital letter does not imply Shift: "Ж" gives ж with shift false. Only
// the + after a modifier separates, so "ctrl++" is Ctrl with the key +. Aliases end in one name,
// and a space gets the key name space while its character stays U' '.
TEST(ParseHotkeyCombination, ReadsModifiersAndKeyNames) {
  const std::vector<ParseCase> cases = {
      {"ctrl+alt+shift+c", true, true, true, "c", U'c', NamedKey::kNone, 0},
      {"shift+x", false, false, true, "x", U'x', NamedKey::kNone, 0},
      {"c", false, false, false, "c", U'c', NamedKey::kNone, 0},
      {"Ctrl+Alt+Shift+C", true, true, true, "c", U'c', NamedKey::kNone, 0},
      {"shift+alt+ctrl+5", true, true, true, "5", U'5', NamedKey::kNone, 0},
      {"ctrl++", true, false, false, "+", U'+', NamedKey::kNone, 0},
      {"+", false, false, false, "+", U'+', NamedKey::kNone, 0},
      {"alt+;", false, true, false, ";", U';', NamedKey::kNone, 0},
      {"ctrl+ö", true, false, false, "ö", U'ö', NamedKey::kNone, 0},
      {"Ж", false, false, false, "ж", U'ж', NamedKey::kNone, 0},
      {"€", false, false, false, "€", U'€', NamedKey::kNone, 0},
      {" ", false, false, false, "space", U' ', NamedKey::kNone, 0},
      {"ctrl+space", true, false, false, "space", U' ', NamedKey::kNone, 0},
      {"comma", false, false, false, ",", U',', NamedKey::kNone, 0},
      {"shift+period", false, false, true, ".", U'.', NamedKey::kNone, 0},
      {"dot", false, false, false, ".", U'.', NamedKey::kNone, 0},
      {"minus", false, false, false, "-", U'-', NamedKey::kNone, 0},
      {"plus", false, false, false, "+", U'+', NamedKey::kNone, 0},
      {"equals", false, false, false, "=", U'=', NamedKey::kNone, 0},
      {"backslash", false, false, false, "\\", U'\\', NamedKey::kNone, 0},
      {"quote", false, false, false, "'", U'\'', NamedKey::kNone, 0},
      {"backtick", false, false, false, "`", U'`', NamedKey::kNone, 0},
      {"left_bracket", false, false, false, "[", U'[', NamedKey::kNone, 0},
      {"bracketright", false, false, false, "]", U']', NamedKey::kNone, 0},
      {"f1", false, false, false, "f1", 0, NamedKey::kFunction, 1},
      {"ctrl+F5", true, false, false, "f5", 0, NamedKey::kFunction, 5},
      {"f24", false, false, false, "f24", 0, NamedKey::kFunction, 24},
      {"tab", false, false, false, "tab", 0, NamedKey::kTab, 0},
      {"enter", false, false, false, "enter", 0, NamedKey::kEnter, 0},
      {"return", false, false, false, "enter", 0, NamedKey::kEnter, 0},
      {"escape", false, false, false, "escape", 0, NamedKey::kEscape, 0},
      {"alt+esc", false, true, false, "escape", 0, NamedKey::kEscape, 0},
      {"backspace", false, false, false, "backspace", 0, NamedKey::kBackspace, 0},
      {"home", false, false, false, "home", 0, NamedKey::kHome, 0},
      {"end", false, false, false, "end", 0, NamedKey::kEnd, 0},
      {"insert", false, false, false, "insert", 0, NamedKey::kInsert, 0},
      {"delete", false, false, false, "delete", 0, NamedKey::kDelete, 0},
      {"page_up", false, false, false, "page_up", 0, NamedKey::kPageUp, 0},
      {"PageUp", false, false, false, "page_up", 0, NamedKey::kPageUp, 0},
      {"page_down", false, false, false, "page_down", 0, NamedKey::kPageDown, 0},
      {"shift+pagedown", false, false, true, "page_down", 0, NamedKey::kPageDown, 0},
      {"up", false, false, false, "up", 0, NamedKey::kUp, 0},
      {"down", false, false, false, "down", 0, NamedKey::kDown, 0},
      {"left", false, false, false, "left", 0, NamedKey::kLeft, 0},
      {"right", false, false, false, "right", 0, NamedKey::kRight, 0},
      {"print", false, false, false, "print", 0, NamedKey::kPrint, 0},
      {"Print_Screen", false, false, false, "print", 0, NamedKey::kPrint, 0},
      {"pause", false, false, false, "pause", 0, NamedKey::kPause, 0},
      {"scroll_lock", false, false, false, "scroll_lock", 0, NamedKey::kScrollLock, 0},
      {"ctrl+ScrollLock", true, false, false, "scroll_lock", 0, NamedKey::kScrollLock, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const HotkeyCombination parsed = parse_hotkey_combination(c.text);
    EXPECT_EQ(parsed.ctrl, c.ctrl);
    EXPECT_EQ(parsed.alt, c.alt);
    EXPECT_EQ(parsed.shift, c.shift);
    EXPECT_EQ(parsed.key, c.key);
    EXPECT_EQ(parsed.character, c.character);
    EXPECT_EQ(parsed.named, c.named);
    EXPECT_EQ(parsed.function_number, c.function_number);
  }
}

// Texts that mean one hotkey must give equal text(), so that they can be compared as strings.
// "alt+ctrl+comma" gets its modifiers in the order ctrl, alt, shift and its key name replaced by
// the character, which makes "ctrl+alt+,".
TEST(ParseHotkeyCombination, GivesOneCanonicalTextForEveryWayOfWritingAHotkey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ctrl+alt+shift+c", "ctrl+alt+shift+c"},
      {"Shift+Alt+Ctrl+C", "ctrl+alt+shift+c"},
      {"ctrl+esc", "ctrl+escape"},
      {"alt+ctrl+comma", "ctrl+alt+,"},
      {"shift+pageup", "shift+page_up"},
      {" ", "space"},
      {"F12", "f12"},
  };
  for (const auto& [text, canonical] : cases) {
    EXPECT_EQ(parse_hotkey_combination(text).text(), canonical) << text;
  }
}

// The last part is taken as the key even when it names a modifier, so "ctrl+alt" complains about
// the key 'alt'. Spaces are not trimmed, and F keys run from f1 to f24 without leading zeros.
// "c++" is malformed although "ctrl++" is not, since c is no modifier. An unknown key is quoted in
// lower case, a whole hotkey as it was written.
TEST(ParseHotkeyCombination, RefusesUnknownKeysAndMalformedTextsWithTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab", "unknown key name 'ab'"},
      {"ctrl+alt+shift+ab", "unknown key name 'ab'"},
      {"ctrl+AB", "unknown key name 'ab'"},
      {"ctrl+ c", "unknown key name ' c'"},
      {"c ", "unknown key name 'c '"},
      {"f0", "unknown key name 'f0'"},
      {"f05", "unknown key name 'f05'"},
      {"f25", "unknown key name 'f25'"},
      {"ctrl+alt", "unknown key name 'alt'"},
      {"shift+ctrl", "unknown key name 'ctrl'"},
      {"\t", "unknown key name '\t'"},
      {"\x7f", "unknown key name '\x7f'"},
      {"\xff", "unknown key name '\xff'"},
      {"\xc3", "unknown key name '\xc3'"},
      {"\xc0\xaf", "unknown key name '\xc0\xaf'"},
      {"", "the hotkey '' has no key"},
      {"ctrl+", "the hotkey 'ctrl+' has no key"},
      {"Ctrl+Alt+", "the hotkey 'Ctrl+Alt+' has no key"},
      {"ctrl+c+d",
       "malformed hotkey 'ctrl+c+d': expected ctrl, alt, shift and one key joined by '+'"},
      {"c++", "malformed hotkey 'c++': expected ctrl, alt, shift and one key joined by '+'"},
      {"ctrl+ctrl+c", "malformed hotkey 'ctrl+ctrl+c': ctrl is named twice"},
      {"alt+shift+Alt+c", "malformed hotkey 'alt+shift+Alt+c': alt is named twice"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      parse_hotkey_combination(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

// A key alone would be taken from every program; only keys that no program needs for
// itself may be registered without Ctrl, Alt or Shift.
TEST(ParseHotkeyToRegister, RefusesAKeyAloneUnlessItTypesNothing) {
  // Each of these may stand alone or has a modifier. Comparing with the plain parser shows that
  // the stricter one reads what it accepts in the same way.
  for (const char* text : {"f1", "F24", "print", "pause", "scroll_lock", "ctrl+c", "alt+return",
                           "shift+x", "ctrl+alt+shift+space"}) {
    EXPECT_EQ(parse_hotkey_to_register(text).text(), parse_hotkey_combination(text).text()) << text;
  }
  // Key names and characters are treated alike, and a capital does not count as Shift, so "C" is
  // still a key alone.
  for (const char* text : {"c", "C", "return", "enter", "space", " ", "tab", "escape", "backspace",
                           "up", "home", "delete", "page_down", "comma", "5"}) {
    SCOPED_TRACE(text);
    try {
      parse_hotkey_to_register(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // The message quotes the text as given, so "return" does not turn into enter here.
      EXPECT_EQ(error.what(), "the hotkey '" + std::string(text) +
                                  "' has no Ctrl, Alt or Shift: the key alone would be taken "
                                  "from every program (only F1-F24, Print, Pause and Scroll "
                                  "Lock may stand alone)");
    }
  }
  // A key that is not one stays refused for that.
  EXPECT_THROW(parse_hotkey_to_register("ab"), std::runtime_error);
}

// The flags and the key are the input, the two texts after them the expected results.
struct TextCase {
  bool ctrl;
  bool alt;
  bool shift;
  std::string key;
  std::string combination;
  std::string display;
};

// combination_text lower-cases the key and display_text upper-cases all of it, not just the first
// letter: "page_up" is shown as PAGE_UP. An empty key leaves "ctrl+alt+", which the parser then
// refuses as having no key.
TEST(HotkeyTexts, JoinTheCheckedModifiersInOrderWithTheKey) {
  // Case cannot be changed by one fixed distance. × is U+00D7 and ÷ is U+00F7, 0x20 apart like É
  // and é, yet neither is a letter. ÿ is U+00FF but its capital is U+0178, and Ё and ё are 0x50
  // apart. The byte \xff is not valid UTF-8 and must come through unchanged.
  const std::vector<TextCase> cases = {
      {true, true, true, "C", "ctrl+alt+shift+c", "Ctrl+Alt+Shift+C"},
      {true, true, true, "c", "ctrl+alt+shift+c", "Ctrl+Alt+Shift+C"},
      {false, false, true, "x", "shift+x", "Shift+X"},
      {false, false, false, "c", "c", "C"},
      {true, false, true, "X", "ctrl+shift+x", "Ctrl+Shift+X"},
      {false, true, false, "F5", "alt+f5", "Alt+F5"},
      {true, false, false, "page_up", "ctrl+page_up", "Ctrl+PAGE_UP"},
      {true, false, false, " c", "ctrl+ c", "Ctrl+ C"},
      {false, false, false, "+", "+", "+"},
      {false, false, false, "Ab", "ab", "AB"},
      {false, false, false, "", "", ""},
      {true, true, false, "", "ctrl+alt+", "Ctrl+Alt+"},
      // Letters of other scripts change case too; other characters stay as they are.
      {false, false, false, "Ä", "ä", "Ä"},
      {false, false, false, "é", "é", "É"},
      {false, false, false, "ÿ", "ÿ", "Ÿ"},
      {false, false, false, "Ł", "ł", "Ł"},
      {false, false, false, "ą", "ą", "Ą"},
      {false, false, false, "Ω", "ω", "Ω"},
      {false, false, false, "ж", "ж", "Ж"},
      {false, false, false, "Ё", "ё", "Ё"},
      {false, false, false, "ß", "ß", "ß"},
      {false, false, false, "÷", "÷", "÷"},
      {false, false, false, "×", "×", "×"},
      {false, false, false, "€", "€", "€"},
      {false, false, false, "\xff", "\xff", "\xff"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(combination_text(c.ctrl, c.alt, c.shift, c.key), c.combination);
    EXPECT_EQ(display_text(c.ctrl, c.alt, c.shift, c.key), c.display);
  }
}

// Writer and parser have to agree on the format. The keys + and space are the delicate ones, as +
// is also the separator and a space would be lost by trimming.
TEST(HotkeyTexts, ACombinationTextReadsBackAsTheSameHotkey) {
  for (const std::string key : {"C", "x", "F5", "Page_Up", "ö", "+", " "}) {
    // The three low bits stand for Ctrl, Alt and Shift, so 0 to 7 covers every mix. With 5, binary
    // 101, and the key +, the text is "ctrl+shift++", which must read back as Ctrl and Shift.
    for (int modifiers = 0; modifiers < 8; ++modifiers) {
      const bool ctrl = (modifiers & 1) != 0;
      const bool alt = (modifiers & 2) != 0;
      const bool shift = (modifiers & 4) != 0;
      SCOPED_TRACE(combination_text(ctrl, alt, shift, key));
      const HotkeyCombination parsed =
          parse_hotkey_combination(combination_text(ctrl, alt, shift, key));
      EXPECT_EQ(parsed.ctrl, ctrl);
      EXPECT_EQ(parsed.alt, alt);
      EXPECT_EQ(parsed.shift, shift);
    }
  }
}

}  // namespace
}  // namespace qmrk::platform
