/*
 * Pins the conversions between UTF-8, UTF-16 and wide strings, above all for malformed input: it
 * is never an error, and each bad part becomes U+FFFD while the text around it survives.
 */
#include "pkg/sys/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace sys {
namespace {

// The emoji is the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
TEST(ToUtf8, ConvertsUtf16AndReplacesLoneSurrogates) {
  struct Case {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"", ""},
      {u"pc01", "pc01"},
      {u"Иван Петров", "Иван Петров"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a pair becomes one 4-byte sequence
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\uFFFDb"},            // lone high
      {std::u16string{u'a', char16_t(0xDC00), u'b'}, "a\uFFFDb"},            // lone low
      {std::u16string{char16_t(0xD83D)}, "\uFFFD"},                          // high at the end
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\uFFFD\uFFFD"},  // reversed pair
      {std::u16string{u'x', 0, u'y'}, std::string("x\0y", 3)},               // NUL is a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.in), c.want) << "case " << &c - cases;
  }
}

TEST(ToUtf8, WideStringsUseThePlatformsUnits) {
  EXPECT_EQ(ToUtf8(std::wstring(L"Привет")), "Привет");
  std::wstring lone = L"a";
  // Appended as a number, since the unit is 16 bits wide on Windows and 32 on Linux, and a lone
  // surrogate must be replaced in both.
  lone.push_back(static_cast<wchar_t>(0xD800));
  EXPECT_EQ(ToUtf8(lone), "a\uFFFD");
}

// The count of replacements matters: E2 82 is a valid start cut short and gives one, while in ED
// A0 80 the second byte is already not allowed after ED, so each byte gives its own.
TEST(ToUtf16, ConvertsUtf8AndReplacesInvalidSequences) {
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"", u""},
      {"Иван", u"Иван"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xE2\x82"
       "x",
       u"\uFFFDx"},                                       // truncated sequence, one replacement
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf16(c.in), c.want) << "case " << &c - cases;
  }
}

TEST(ToWide, RoundTripsThroughToUtf8) {
  // The emoji needs two units where wchar_t is 16 bits, so the round trip covers pairs as well.
  const std::string text = "Компьютер-01 \U0001F600 <&>";
  EXPECT_EQ(ToUtf8(ToWide(text)), text);
}

}  // namespace
}  // namespace sys
