#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/windows/display.h"

namespace windows {
namespace {

// Under the test display (Xvfb, 1920x1080, natively or under Wine) the primary
// monitor is the whole screen.
TEST(GetMonitorInfo, DescribesThePrimaryMonitor) {
  const MonitorInfo info = GetMonitorInfo(0);
  EXPECT_EQ(info.cbSize, 40u);
  EXPECT_EQ(info.Flags & kMonitorInfoPrimary, kMonitorInfoPrimary);
  EXPECT_EQ(info.Monitor, (Rect{0, 0, 1920, 1080}));
  EXPECT_GE(info.WorkArea.Left, info.Monitor.Left);
  EXPECT_GE(info.WorkArea.Top, info.Monitor.Top);
  EXPECT_LE(info.WorkArea.Right, info.Monitor.Right);
  EXPECT_LE(info.WorkArea.Bottom, info.Monitor.Bottom);
  EXPECT_LT(info.WorkArea.Left, info.WorkArea.Right);
  EXPECT_LT(info.WorkArea.Top, info.WorkArea.Bottom);
}

TEST(GetSystemDPI, AnswersAPlausibleValue) {
  const int dpi = GetSystemDPI();
  EXPECT_GE(dpi, 72);
  EXPECT_LE(dpi, 960);
}

}  // namespace
}  // namespace windows
