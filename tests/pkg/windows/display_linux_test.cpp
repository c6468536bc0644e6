#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/windows/display.h"
#include "pkg/windows/display_linux.h"

namespace windows {
namespace {

TEST(XftDpi, ReadsTheResourceLine) {
  struct Case {
    const char* resources;
    int want;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"Xft.dpi:\t144\n", 144},
      {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
      {"Xft.dpi: 96.0", 96},
      {"Xft.dpi:\t\n", 0},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpi:\t-5\n", 0},
      {"Xft.dpix:\t144\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::XftDpi(c.resources), c.want) << (c.resources ? c.resources : "(null)");
  }
}

TEST(WorkAreaOf, NarrowsTheMonitorToTheCurrentDesktopsArea) {
  const Rect monitor{0, 0, 1920, 1080};
  // Desktop 0: task bar on the right; desktop 1: panel on top.
  const std::vector<long> areas = {0, 0, 1880, 1080, 0, 32, 1920, 1048};
  EXPECT_EQ(detail::WorkAreaOf(monitor, areas.data(), areas.size(), 0), (Rect{0, 0, 1880, 1080}));
  EXPECT_EQ(detail::WorkAreaOf(monitor, areas.data(), areas.size(), 1), (Rect{0, 32, 1920, 1080}));
  // No entry for the desktop, no property, or an area elsewhere: the whole monitor.
  EXPECT_EQ(detail::WorkAreaOf(monitor, areas.data(), areas.size(), 2), monitor);
  EXPECT_EQ(detail::WorkAreaOf(monitor, nullptr, 0, 0), monitor);
  const std::vector<long> elsewhere = {1920, 0, 1280, 1024};
  EXPECT_EQ(detail::WorkAreaOf(monitor, elsewhere.data(), elsewhere.size(), 0), monitor);
  // A work area spanning two monitors is cut to the primary one.
  const Rect second{1920, 0, 3200, 1024};
  const std::vector<long> both = {0, 0, 3200, 1040};
  EXPECT_EQ(detail::WorkAreaOf(second, both.data(), both.size(), 0), (Rect{1920, 0, 3200, 1024}));
}

}  // namespace
}  // namespace windows
