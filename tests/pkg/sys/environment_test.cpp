/*
 * Checks that sys::TakeEnvironmentVariable hands out a variable's value and removes the variable,
 * so that a second call gives nullopt. setVariable() puts each value in place just before it is
 * taken.
 */
#include "pkg/sys/environment.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace sys {
namespace {

// Set through the platform's own call, as the process that starts this one would.
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  ASSERT_TRUE(SetEnvironmentVariableA(name, value));
#else
  ASSERT_EQ(setenv(name, value, 1), 0);
#endif
}

TEST(TakeEnvironmentVariable, GivesTheValueOnceAndLeavesTheVariableUnset) {
  struct Case {
    const char* value;
  };
  // The empty value counts as set: the first call must give an empty string, and only the second
  // nullopt.
  const Case cases[] = {{"none"}, {""}, {"fixed-function"}, {"with spaces=and an equals sign"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setVariable("QUORVEL_AGENT_TEST_VARIABLE", c.value);
    EXPECT_EQ(TakeEnvironmentVariable("QUORVEL_AGENT_TEST_VARIABLE"), std::string(c.value));
    EXPECT_EQ(TakeEnvironmentVariable("QUORVEL_AGENT_TEST_VARIABLE"), std::nullopt);
  }
}

TEST(TakeEnvironmentVariable, ALongValueComesWhole) {
  // Long enough that a value cut to a small fixed buffer would differ.
  const std::string value(5000, 'x');
  setVariable("QUORVEL_AGENT_TEST_VARIABLE", value.c_str());
  EXPECT_EQ(TakeEnvironmentVariable("QUORVEL_AGENT_TEST_VARIABLE"), value);
}

TEST(TakeEnvironmentVariable, OneNotSetIsNone) {
  EXPECT_EQ(TakeEnvironmentVariable("QUORVEL_AGENT_NEVER_SET"), std::nullopt);
}

}  // namespace
}  // namespace sys
