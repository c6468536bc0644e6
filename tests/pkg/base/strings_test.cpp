#include "pkg/base/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(EscapeControl, KeepsOutsideTextOnOneLineAndUnmistakable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text: 1.0.0.5", "plain text: 1.0.0.5"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\x1b[J\x7f\0", 5), "\\x1b[J\\x7f\\x00"},
      // A backslash is doubled: a text that spells an escape cannot pass for one.
      {"a\\nb", "a\\\\nb"},
      {"C:\\agent\\agent.exe", "C:\\\\agent\\\\agent.exe"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                          // UTF-8 stays as it is
      {"\xe2\x80\x8f \xf0\x9f\x98\x80", "\xe2\x80\x8f \xf0\x9f\x98\x80"},  // U+200F, U+1F600
      // A C1 control (CSI, which a terminal runs like ESC [), the bidi controls and the
      // line separators, each written by its code point.
      {"1.0\xc2\x9b[2J", "1.0\\u009b[2J"},
      {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\u0080|\\u009f|\xc2\xa0"},
      {"exe.\xe2\x80\xaegnp", "exe.\\u202egnp"},
      {"\xe2\x80\xaa\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\xa9",
       "\\u202a\\u202d\\u2066\\u2069\\u2029"},
      {"a\xe2\x80\xa8-z", "a\\u2028-z"},
      {"\xe2\x80\xa9\xe2\x81\xaa", "\\u2029\xe2\x81\xaa"},  // U+206A is not an isolate
      // Bytes that are not UTF-8: alone, cut short, overlong, a surrogate, past U+10FFFF.
      {"a\xff-b", "a\\xff-b"},
      {"\x9b[2J", "\\x9b[2J"},
      {"\xe2\x80", "\\xe2\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xe0\x82\x9b", "\\xe0\\x82\\x9b"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xe2\x28\xae", "\\xe2(\\xae"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControl(c.in), c.out) << c.in;
}

TEST(AppendHex, WritesTheLowDigitsAndHexDigitReadsThemBack) {
  const struct {
    uint32_t value;
    int digits;
    HexCase letters;
    std::string want;
  } cases[] = {
      {0, 2, HexCase::kLower, "00"},
      {0xab, 2, HexCase::kLower, "ab"},
      {0xab, 2, HexCase::kUpper, "AB"},
      {0x1f600, 4, HexCase::kLower, "f600"},  // only the low digits
      {0x9b, 4, HexCase::kLower, "009b"},
      {0xdeadbeef, 8, HexCase::kUpper, "DEADBEEF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendHex(out, c.value, c.digits, c.letters);
    EXPECT_EQ(out, "x" + c.want);
    uint32_t back = 0;
    for (char d : c.want) back = back * 16 + static_cast<uint32_t>(HexDigit(d));
    EXPECT_EQ(back, c.value & (c.digits == 8 ? ~0u : (1u << (4 * c.digits)) - 1));
  }
  for (char d : std::string("gG/:@`\x00 ")) EXPECT_EQ(HexDigit(d), -1) << d;
}

}  // namespace
}  // namespace base
