#include "internal/data/text.h"

#include <gtest/gtest.h>

namespace data {
namespace {

TEST(ToUpper, UsesTheSimpleMappingForEveryScript) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"pc01-ws_x", "PC01-WS_X"},
      {"компьютер-ёж", "КОМПЬЮТЕР-ЁЖ"},
      {"ѡѣ", "ѠѢ"},                  // historic Cyrillic: alternating pairs
      {"αβγ ς", "ΑΒΓ Σ"},            // final sigma maps to capital sigma
      {"àÿı", "ÀŸI"},                // Latin-1 and the dotless i
      {"ǆǅ", "ǄǄ"},                  // the title-case digraph also maps up
      {"ß ŉ", "ß ŉ"},                // no single upper-case form: unchanged
      {"µ", "Μ"},                    // micro sign to Greek capital mu
      {"ａｚ", "ＡＺ"},              // full-width
      {"\U00010428", "\U00010400"},  // Deseret, outside the BMP
      {"ok\xff", "OK\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUpper(c.in), c.want) << c.in;
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Samsung SSD  ", "Samsung SSD"},
      {"\t\r\n\v\fX Y\n", "X Y"},
      {"\u00A0\u3000\u2003disk\u0085\u2029", "disk"},
      {"   ", ""},
      {"", ""},
      {"\u200Bdisk", "\u200Bdisk"},  // zero-width space is not white space
      {" Диск ", "Диск"},
      {" \xE2\x80", "\xE2\x80"},  // a broken sequence at the end is not white space
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace data
