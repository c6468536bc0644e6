/*
 * Checks two pure functions with tables of inputs and expected results: the pause after a number
 * of failures in a row, and the reading of an optional setting that selects the panel mode.
 */
#include "internal/app/panel.h"

#include <gtest/gtest.h>

#include <climits>

namespace app {
namespace {

using std::chrono::seconds;

TEST(PanelRetryPause, StartsAt10SecondsAndDoublesUpTo10Minutes) {
  // The pause is 10 s doubled for each failure after the first, so the seventh would be 640 s and
  // is cut to 600. Zero and negative counts act like one, and INT_MAX must not overflow the
  // doubling.
  const std::pair<int, seconds> cases[] = {
      {1, seconds(10)},   {2, seconds(20)},  {3, seconds(40)},  {4, seconds(80)},
      {5, seconds(160)},  {6, seconds(320)}, {7, seconds(600)}, {8, seconds(600)},
      {50, seconds(600)}, {0, seconds(10)},  {-3, seconds(10)}, {INT_MAX, seconds(600)},
  };
  for (const auto& [failures, pause] : cases) {
    EXPECT_EQ(PanelRetryPause(failures), pause) << failures << " failures";
  }
}

TEST(ParsePanelMode, OnlyTheExactWordsNameAMode) {
  struct Case {
    std::optional<std::string> value;
    PanelMode mode;
    bool known;
  };
  const Case cases[] = {
      {std::nullopt, PanelMode::Drawn, true},
      {"fixed-function", PanelMode::FixedFunction, true},
      {"none", PanelMode::None, true},
      // Anything else draws as usual, and is said to name no mode.
      {"", PanelMode::Drawn, false},
      {"None", PanelMode::Drawn, false},
      {"none ", PanelMode::Drawn, false},
      {"fixed_function", PanelMode::Drawn, false},
      {"shaders", PanelMode::Drawn, false},
  };
  for (const Case& c : cases) {
    const PanelRequest got = ParsePanelMode(c.value);
    EXPECT_EQ(got.mode, c.mode) << c.value.value_or("(not set)");
    EXPECT_EQ(got.known, c.known) << c.value.value_or("(not set)");
  }
}

}  // namespace
}  // namespace app
