#include "internal/utils/color.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace utils {
namespace {

constexpr base::Color kDark{0, 0, 0, 180};

struct Case {
  std::string text;
  base::Color current;
  base::Color want;
  // nullopt: no error; "": some error; otherwise the exact message.
  std::optional<std::string> err;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseHexTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseHexTest, ReadsOverTheCurrentColour) {
  const Case& c = GetParam();
  const base::Result<base::Color> got = ParseHex(c.text, c.current);
  EXPECT_EQ(got.value.R, c.want.R);
  EXPECT_EQ(got.value.G, c.want.G);
  EXPECT_EQ(got.value.B, c.want.B);
  EXPECT_EQ(got.value.A, c.want.A);
  if (!c.err) {
    EXPECT_FALSE(got.err) << got.err;
  } else {
    ASSERT_TRUE(got.err);
    if (!c.err->empty()) {
      EXPECT_EQ(got.err.message(), *c.err);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseHexTest,
    ::testing::Values(
        Case{"", kDark, kDark, "invalid hex: "},
        Case{"#fff", kDark, {255, 255, 255, 180}, std::nullopt},
        Case{"#FFF", kDark, {255, 255, 255, 180}, std::nullopt},
        Case{"#abc", kDark, {170, 187, 204, 180}, std::nullopt},
        Case{"#ff8800", kDark, {255, 136, 0, 180}, std::nullopt},
        Case{"#ff880080", kDark, {255, 136, 0, 128}, std::nullopt},
        Case{"0xfff", kDark, {255, 255, 255, 180}, std::nullopt},
        Case{"ff8800", kDark, kDark, "invalid hex: ff8800"},
        Case{"#ff88", kDark, kDark, "invalid hex: #ff88"}, Case{"1234567", kDark, kDark, ""},
        Case{"#12zz56", kDark, {18, 0, 0, 180}, ""}, Case{"#1z3", kDark, {17, 0, 0, 180}, ""},
        Case{"#1z3", {255, 255, 255, 100}, {17, 239, 239, 100}, ""},
        Case{"# f f f", kDark, {15, 15, 15, 180}, std::nullopt},
        Case{"#1 2 3x", kDark, {1, 2, 3, 180}, std::nullopt},
        Case{"#ff\nfff", kDark, {255, 0, 0, 180}, ""},
        Case{"0x0x0x", kDark, kDark, "invalid hex: #0x0x"},
        // Beyond the table: only the first lower-case 0x is a prefix, wherever it is.
        Case{"0Xfff", kDark, kDark, "invalid hex: 0Xfff"},
        Case{"ab0xcd", kDark, kDark, "invalid hex: ab#cd"}, Case{"ab0xcdef", kDark, kDark, ""},
        // A 0x inside a component: the 0 is a digit and the x ends it.
        Case{"0x10x22334", kDark, {16, 0, 0, 180}, ""}, Case{"#0x1122", kDark, kDark, ""},
        // Multi-byte white space (U+00A0) is skipped and does not count in the width.
        Case{"#\xC2\xA0"
             "ffff",
             kDark,
             {255, 255, 0, 180},
             ""},
        Case{"#\xE3\x80\x80"
             "f\tf",
             kDark,
             {15, 15, 0, 180},
             ""},
        // Alpha is read only by the long form, and never scaled.
        Case{"#01020304", kDark, {1, 2, 3, 4}, std::nullopt}, Case{"#-1-2-3", kDark, kDark, ""},
        Case{"#\xFF\xFF\xFF", {1, 2, 3, 4}, {17, 34, 51, 4}, ""}));

}  // namespace
}  // namespace utils
