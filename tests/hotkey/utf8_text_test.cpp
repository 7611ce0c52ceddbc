// The shared UTF-8 reader and writer.
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qmrk {
namespace {

TEST(Utf8Text, ReadsEveryValidFormAndRefusesEveryOther) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> code_point;  // none: refused
  };
  // The valid rows include both sides of each change of length: 0x7F takes one byte and 0x80 two,
  // 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. 0xD7FF and 0xE000 enclose the
  // surrogates.
  const Case cases[] = {
      {"A", U'A'},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xC3\xA9", 0xE9},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xE6\x9D\xB1", 0x6771},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\x80", {}},      // a continuation byte first
      {"\xC0\xAF", {}},  // overlong forms
      {"\xC1\xBF", {}},
      {"\xE0\x9F\xBF", {}},
      {"\xF0\x8F\xBF\xBF", {}},
      {"\xED\xA0\x80", {}},  // encoded surrogates
      {"\xED\xBF\xBF", {}},
      {"\xF4\x90\x80\x80", {}},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", {}},
      {"\xF8\x88\x80\x80\x80", {}},
      {"\xFF", {}},
      {"\xC3", {}},  // cut short
      {"\xE6\x9D", {}},
      {"\xF0\x9F\x98", {}},
      {"\xC3\x41", {}},  // a follower that is not one
      {"\xE6\x41\xB1", {}},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(read_code_point(c.bytes, pos), c.code_point) << testing::PrintToString(c.bytes);
    // Success moves pos past the sequence; refusal leaves it in place, so it still points at the
    // bad byte.
    EXPECT_EQ(pos, c.code_point ? c.bytes.size() : 0u) << testing::PrintToString(c.bytes);
    if (c.code_point) {
      std::string written;
      append_utf8(written, *c.code_point);
      // A code point has a single valid form, so writing it back must give the same bytes.
      EXPECT_EQ(written, c.bytes);
    }
  }
}

TEST(Utf8Text, FindsTheFirstByteThatBeginsNoValidSequence) {
  EXPECT_EQ(find_invalid_utf8(""), std::nullopt);
  EXPECT_EQ(find_invalid_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"), std::nullopt);
  // The lead byte's position is reported, even though the fault is that nothing follows it.
  EXPECT_EQ(find_invalid_utf8("caf\xC3"), 3u);
  EXPECT_EQ(find_invalid_utf8("ab\xED\xA0\x80"), 2u);
  std::size_t pos = 1;
  EXPECT_EQ(read_code_point("a\xC3\xA9z", pos), 0xE9u);
  EXPECT_EQ(pos, 3u);
  // Here pos equals the size, so there is no byte left to read.
  EXPECT_EQ(read_code_point("a", pos = 1), std::nullopt) << "past the end";
}

}  // namespace
}  // namespace qmrk
