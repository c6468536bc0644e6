#include "internal/app/api/trust/version.h"

#include <gtest/gtest.h>

#include <string>

namespace api {
namespace {

struct Case {
  std::string a;
  std::string b;
  int want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.a << "\" vs \"" << c.b << '"'; }

class CompareVersionTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompareVersionTest, ComparesDigitRunsAsNumbers) {
  const Case& c = GetParam();
  EXPECT_EQ(compareVersion(c.a, c.b), c.want);
  EXPECT_EQ(compareVersion(c.b, c.a), -c.want) << "not antisymmetric";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareVersionTest,
    ::testing::Values(Case{"1.0.0.5", "1.0.0.4", 1}, Case{"1.0.0.10", "1.0.0.4", 1},
                      Case{"1.1", "1.0.0.9", 1}, Case{"1.0.0.4.1", "1.0.0.4", 1},
                      Case{"1.0.0.4a5", "1.0.0.4", 1}, Case{"1.0.0.4", "1.0.0.4", 0},
                      Case{"1.0", "1.0.0.0", 0}, Case{"1.0.0.04", "1.0.0.4", 0},
                      Case{"1.0.0.4-beta", "1.0.0.4", 0}, Case{"1..5", "1.0.5", 0},
                      Case{"V1.0.0.5", "1.0.0.4", -1}, Case{"", "1.0.0.4", -1}, Case{"", "", 0},
                      // Runs too long for a 64-bit integer compare exactly.
                      Case{"1.0.0.99999999999999999999", "1.0.0.99999999999999999998", 1},
                      Case{"1.0.0.100000000000000000000", "1.0.0.99999999999999999999", 1},
                      Case{"1.0000000000000000000000000000005", "1.5", 0},
                      Case{"18446744073709551617", "1", 1},
                      Case{"9223372036854775808.1", "9223372036854775807.9", 1}));

}  // namespace
}  // namespace api
