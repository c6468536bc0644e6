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
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControl(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base
