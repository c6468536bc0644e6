#include "pkg/base/said_causes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// A run of events, each a cause to say ("-" stands for a success, which forgets), and the
// causes that are said.
TEST(SaidCauses, SaysEachCauseOnceWithinItsCapacity) {
  const struct {
    size_t capacity;
    std::vector<std::string> events;
    std::vector<std::string> said;
  } cases[] = {
      // A persisting failure once; a changed one at once; one that comes back after
      // another, or after a success, again.
      {1, {"a", "a", "a"}, {"a"}},
      {1, {"a", "b", "b", "a"}, {"a", "b", "a"}},
      {1, {"a", "-", "a", "a"}, {"a", "a"}},
      // Within the capacity alternating causes are said once each.
      {3, {"a", "b", "a", "c", "b", "a"}, {"a", "b", "c"}},
      // Full: all are forgotten, the new one is said and then the old ones again.
      {2, {"a", "b", "c", "a", "c"}, {"a", "b", "c", "a"}},
      {2, {"a", "b", "-", "b"}, {"a", "b", "b"}},
      // No capacity is taken as one.
      {0, {"a", "a", "b"}, {"a", "b"}},
      // An empty cause is a cause like any other.
      {1, {"", "", "a", ""}, {"", "a", ""}},
  };
  for (const auto& c : cases) {
    SaidCauses causes(c.capacity);
    std::vector<std::string> said;
    for (const std::string& event : c.events) {
      if (event == "-") {
        causes.Forget();
      } else if (causes.First(event)) {
        said.push_back(event);
      }
    }
    EXPECT_EQ(said, c.said) << "case " << &c - cases;
  }
}

}  // namespace
}  // namespace base
