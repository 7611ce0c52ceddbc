#include "settings/settings_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "platform/utf8_text.h"
#include "settings/settings_map.h"

namespace qmrk {
namespace {

TEST(WrittenForm, NestsWithFourBlanksAndWritesEmptyContainersOnOneLine) {
  SettingsMap value = SettingsMap::parse(
      R"({"a": {}, "b": [], "c": [1, {"d": null, "e": [true, false]}], "f": {"g": {}}})");
  EXPECT_EQ(written_form(value),
            "{\n"
            "    \"a\": {},\n"
            "    \"b\": [],\n"
            "    \"c\": [\n"
            "        1,\n"
            "        {\n"
            "            \"d\": null,\n"
            "            \"e\": [\n"
            "                true,\n"
            "                false\n"
            "            ]\n"
            "        }\n"
            "    ],\n"
            "    \"f\": {\n"
            "        \"g\": {}\n"
            "    }\n"
            "}");
  EXPECT_EQ(written_form(SettingsMap::object()), "{}");
}

TEST(WrittenForm, WritesNumbersInTheirShortestExactForm) {
  struct Case {
    SettingsMap value;
    const char* text;
  };
  // Floats keep a ".0" so that they read back as floats: 60.0 and 60 stay different. 1.1 + 0.1
  // needs all 17 digits, as 1.2 would read back as another double. Plain digits serve from 0.0001
  // to 1e15, an exponent of at least two digits outside that. The largest unsigned value does not
  // fit a signed 64-bit integer and must not turn negative.
  const Case cases[] = {
      {60.0, "60.0"},
      {1.1, "1.1"},
      {1.1 + 0.1, "1.2000000000000002"},
      {-0.0, "-0.0"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-8.189781893075772e+18, "-8.189781893075772e+18"},
      {60, "60"},
      {-8, "-8"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_form(c.value), c.text);
}

TEST(WrittenForm, KeepsTheFilePureAscii) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"D:\\Captures\\Office", R"("D:\\Captures\\Office")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"caf\xC3\xA9", R"("caf\u00e9")"},
      {"\xE6\x9D\xB1", R"("\u6771")"},
      {"\xEF\xBF\xBF", R"("\uffff")"},            // U+FFFF, the last that needs no pair
      {"\xF0\x90\x80\x80", R"("\ud800\udc00")"},  // U+10000, the first that does
      {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},  // beyond U+FFFF: a surrogate pair
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {"\x01\x1F\x7F", R"("\u0001\u001f\u007f")"},
      {"/~ ", R"("/~ ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written_form(SettingsMap(c.text)), c.written) << c.text;
    EXPECT_EQ(parse_settings_text(c.written).get<std::string>(), c.text);
  }
  SettingsMap keyed = SettingsMap::object();
  // Keys go through the same escaping as values.
  keyed["\xC3\xA9t\xC3\xA9"] = 1;
  EXPECT_EQ(written_form(keyed), "{\n    \"\\u00e9t\\u00e9\": 1\n}");
}

// Beside its floating values, the written form is the JSON library's own indented ASCII form.
TEST(WrittenForm, IsTheLibrarysIndentedFormWhereNoFloatIsInside) {
  // The fixed seed repeats the same trees on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(20250302);
  const auto text = [&random] {
    std::string written;
    for (int i = static_cast<int>(random() % 8); i > 0; --i) {
      char32_t c = random() % 4 == 0 ? random() % 0x80 : random() % 0x110000;
      // Surrogates are no characters of their own and have no valid UTF-8 form, so they are
      // swapped for a question mark.
      if (c >= 0xD800 && c <= 0xDFFF) c = U'?';
      append_utf8(written, c);
    }
    return written;
  };
  const std::function<SettingsMap(int)> value = [&](int depth) -> SettingsMap {
    // From depth 3 on only the first five kinds are drawn, none of which calls value again, so the
    // recursion ends. No kind makes a float.
    switch (random() % (depth < 3 ? 7 : 5)) {
      case 0:
        return text();
      case 1:
        return static_cast<std::int64_t>(random()) - (1LL << 31);
      case 2:
        return random() % 2 == 0;
      case 3:
        return nullptr;
      case 4:
        return random() % 2 == 0 ? SettingsMap::object() : SettingsMap::array();
      case 5: {
        SettingsMap object = SettingsMap::object();
        for (int i = static_cast<int>(random() % 4); i > 0; --i) object[text()] = value(depth + 1);
        return object;
      }
      default: {
        SettingsMap array = SettingsMap::array();
        for (int i = static_cast<int>(random() % 4); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
    }
  };
  for (int round = 0; round < 500; ++round) {
    const SettingsMap tree = value(0);
    ASSERT_EQ(written_form(tree), tree.dump(4, ' ', /*ensure_ascii=*/true)) << round;
  }
}

// JSON has no spelling for infinity or NaN, and a byte 0xFF occurs nowhere in UTF-8. Throwing
// keeps such a value from being written in altered form.
TEST(WrittenForm, RefusesWhatTheFileCannotHold) {
  EXPECT_THROW(written_form(SettingsMap(std::numeric_limits<double>::infinity())),
               std::invalid_argument);
  EXPECT_THROW(written_form(SettingsMap(std::numeric_limits<double>::quiet_NaN())),
               std::invalid_argument);
  EXPECT_THROW(written_form(SettingsMap(std::string("bad \xFF byte"))), std::invalid_argument);
}

TEST(SettingsText, TellsTextThatIsNotJsonFromBytesThatAreNotUtf8) {
  struct Case {
    std::string bytes;
    bool invalid_json;  // otherwise: not UTF-8
  };
  // A whole byte-order mark is sound UTF-8 and so fails as syntax, while its first two bytes alone
  // are a cut-off sequence and fail as encoding. 1e400 is well formed but too large for a double,
  // and counts as invalid JSON.
  const Case cases[] = {
      {"{\"a\": }", true},
      {"\xEF\xBB\xBF{}", true},  // a byte-order mark
      {"{\"a\": NaN}", true},
      {"{\"a\": Infinity}", true},
      {"[1e400]", true},
      {"", true},
      {"{\"a\": \"\xFF\"}", false},
      {"{\"a\": \"\xC0\xAF\"}", false},      // overlong
      {"{\"a\": \"\xED\xA0\x80\"}", false},  // an encoded surrogate
      {"\xEF\xBB", false},
  };
  for (const Case& c : cases) {
    if (c.invalid_json) {
      EXPECT_THROW(parse_settings_text(c.bytes), InvalidJsonText) << c.bytes;
    } else {
      // The InvalidJsonText handler stands first, so that a syntax error is told apart before the
      // wider runtime_error handler is tried.
      try {
        parse_settings_text(c.bytes);
        ADD_FAILURE() << "accepted " << c.bytes;
      } catch (const InvalidJsonText&) {
        ADD_FAILURE() << "taken for a syntax error: " << c.bytes;
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("not UTF-8"), std::string::npos);
      }
    }
  }
}

// The limit itself is allowed and one more is not. The 100000 open braces must end in an
// exception, not in an exhausted stack. The last text ends its string with an escaped quote, which
// must not be taken for the end of the string.
TEST(SettingsText, RefusesNestingDeeperThanTheLimit) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_NO_THROW(parse_settings_text(nested(kMaxJsonDepth)));
  EXPECT_THROW(parse_settings_text(nested(kMaxJsonDepth + 1)), InvalidJsonText);
  EXPECT_THROW(parse_settings_text(std::string(100000, '{')), InvalidJsonText);
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(parse_settings_text("{\"a\": \"" + std::string(1000, '[') + "\\\"\"}"));
}

TEST(SettingNames, CleaningKeepsLettersAndDigitsOfEveryScript) {
  struct Case {
    const char* name;
    const char* clean;
  };
  // Blanks, hyphens and underscores stay, and nothing is trimmed: "# Day" keeps its leading blank.
  // A tab is dropped, not turned into a blank. The result may be empty, as for "!!!".
  const Case cases[] = {
      {"Office!", "Office"},
      {"Work/Home", "WorkHome"},
      {"!!!", ""},
      {"  My Setting!", "  My Setting"},
      {"# Day", " Day"},
      {"caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC-2_b", "caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC-2_b"},
      {"\xD9\xA3\xD0\x96", "\xD9\xA3\xD0\x96"},      // Arabic-Indic three, Cyrillic Zhe
      {"x\xF0\x9D\x90\x80y", "x\xF0\x9D\x90\x80y"},  // U+1D400, a letter beyond U+FFFF
      {"x\xF0\x9F\x98\x80y", "xy"},                  // U+1F600, a symbol
      {"tab\there", "tabhere"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_setting_name(c.name), c.clean) << c.name;
}

// "___" counts as beginning and ending with two underscores, though the two pairs overlap.
// is_reserved_key looks at the beginning alone, so "__x" is both reserved and offered.
TEST(SettingNames, OffersKeysThatDoNotBothBeginAndEndWithTwoUnderscores) {
  EXPECT_TRUE(is_profile_name("Office"));
  EXPECT_TRUE(is_profile_name("__x"));
  EXPECT_TRUE(is_profile_name("x__"));
  EXPECT_FALSE(is_profile_name("__x__"));
  EXPECT_FALSE(is_profile_name("__window_x__"));
  EXPECT_FALSE(is_profile_name("___"));
  EXPECT_TRUE(is_reserved_key("__x"));
  EXPECT_FALSE(is_reserved_key("_x"));
}

}  // namespace
}  // namespace qmrk
