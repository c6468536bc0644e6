/*
 * Table-driven checks of the UTF-8 decoder and encoder and of two character classifiers. The
 * decoder table pairs raw bytes with the code point, consumed length and validity expected,
 * covering well-formed, overlong, surrogate, out-of-range and truncated input. The encoder test
 * feeds its own output back through the decoder, so the two are held to agree. The classifier
 * tests probe both sides of each range they accept.
 */
#include "pkg/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(DecodeUtf8, GivesTheCodePointOrTheReplacementWithItsLength) {
  struct Case {
    // A std::string rather than a char pointer, so the NUL case can carry its explicit size of 2
    // instead of ending at the zero byte.
    std::string in;
    char32_t cp;
    size_t length;
    // Needed beside the other two results: an encoded U+FFFD and the cut-short f0 9f 98 both give
    // the replacement with length 3, and only this flag tells them apart.
    bool wellFormed;
  };
  const Case cases[] = {
      {"", kReplacementCharacter, 0, false},
      {"a", U'a', 1, true},
      {std::string("\0x", 2), 0, 1, true},
      {"\xc3\xa9x", U'\u00e9', 2, true},
      {"\xe2\x80\xa8", U'\u2028', 3, true},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4, true},
      {"\xf4\x8f\xbf\xbf", U'\U0010FFFF', 4, true},
      {"\xef\xbf\xbd", kReplacementCharacter, 3, true},  // an encoded U+FFFD is not a fault
      {"\x80", kReplacementCharacter, 1, false},         // a continuation alone
      {"\xff", kReplacementCharacter, 1, false},
      {"\xc0\xaf", kReplacementCharacter, 1, false},          // overlong '/'
      {"\xe0\x82\x9b", kReplacementCharacter, 1, false},      // overlong, three bytes
      {"\xed\xa0\x80", kReplacementCharacter, 1, false},      // a surrogate
      {"\xf4\x90\x80\x80", kReplacementCharacter, 1, false},  // past U+10FFFF
      // Cut short: the longest valid prefix is one replacement.
      {"\xe2\x82x", kReplacementCharacter, 2, false},
      {"\xf0\x9f\x98", kReplacementCharacter, 3, false},
  };
  for (const Case& c : cases) {
    // Both outputs start at values no case expects, so a decoder that leaves one unwritten fails.
    size_t length = 99;
    bool wellFormed = !c.wellFormed;
    EXPECT_EQ(DecodeUtf8(c.in, &length, &wellFormed), c.cp) << "case " << &c - cases;
    EXPECT_EQ(length, c.length) << "case " << &c - cases;
    EXPECT_EQ(wellFormed, c.wellFormed) << "case " << &c - cases;
  }
}

TEST(AppendUtf8, EncodesScalarValuesAndReplacesTheRest) {
  // Values sit on both sides of each length change: 0x7ff has eleven one-bits, which fill df bf
  // exactly, and 0x800 needs a third byte.
  const struct {
    char32_t cp;
    std::string want;
  } cases[] = {
      {U'a', "a"},
      {0x7f, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7ff, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xffff, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10ffff, "\xf4\x8f\xbf\xbf"},
      {0xd800, "\xef\xbf\xbd"},
      {0xdfff, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // The prefix shows that the encoder appends and keeps what the string held.
    std::string out = "<";
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, "<" + c.want) << std::hex << static_cast<uint32_t>(c.cp);
    // What is encoded decodes back whole.
    size_t length = 0;
    const char32_t back = DecodeUtf8(c.want, &length);
    EXPECT_EQ(length, c.want.size());
    // Surrogates and values past 0x10ffff come back as the replacement, so only their length, 3,
    // can be compared.
    if (c.cp < 0xd800 || (c.cp > 0xdfff && c.cp <= 0x10ffff)) {
      EXPECT_EQ(back, c.cp);
    }
  }
}

TEST(IsUtf8Continuation, MarksOnlyBytesThatStartNoCharacter) {
  for (int b = 0; b < 256; ++b) {
    // The expectation uses the int, because a plain char may be signed and 0x80 would then compare
    // as -128.
    EXPECT_EQ(IsUtf8Continuation(static_cast<char>(b)), b >= 0x80 && b <= 0xbf) << b;
  }
}

TEST(IsUnicodeSpace, TakesEveryWhiteSpaceCharacterAndNothingNextToOne) {
  const char32_t spaces[] = {'\t',   '\n',   '\v',   '\f',   '\r',   ' ',    0x85,   0xa0,  0x1680,
                             0x2000, 0x2005, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(IsUnicodeSpace(c)) << std::hex << uint32_t(c);
  // Neighbours of the ranges, the zero-width space and the byte-order mark are no space.
  const char32_t others[] = {0,
                             0x08,
                             0x0e,
                             0x1f,
                             '!',
                             0x84,
                             0x86,
                             0x9f,
                             0xa1,
                             0x167f,
                             0x1681,
                             0x1fff,
                             0x200b,
                             0x2027,
                             0x202a,
                             0x202e,
                             0x2030,
                             0x205e,
                             0x2060,
                             0x2fff,
                             0x3001,
                             0xfeff,
                             kReplacementCharacter};
  // The cast prints a number; C++20 deletes streaming a char32_t to a narrow stream.
  for (char32_t c : others) EXPECT_FALSE(IsUnicodeSpace(c)) << std::hex << uint32_t(c);
}

}  // namespace
}  // namespace base
