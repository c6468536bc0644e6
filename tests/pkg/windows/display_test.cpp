#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/windows/display.h"

namespace windows {
namespace {

// Stands in for the Win32 procedures and records what the DPI decision did with them.
class FakeDpi final : public detail::DpiSystem {
 public:
  bool hasDpiForMonitor = true;
  bool dcAvailable = true;
  int logPixelsX = 0;
  unsigned effectiveDpi = 0;  // what GetDpiForMonitor yields; 0 when it fails

  int dcTaken = 0;
  int dcReleased = 0;
  bool monitorAsked = false;

  bool HasDpiForMonitor() override { return hasDpiForMonitor; }
  base::Result<uintptr_t> ScreenDC() override {
    if (!dcAvailable) return base::Error::New("GetDC failed: no screen");
    ++dcTaken;
    return uintptr_t{0x1234};
  }
  int LogPixelsX(uintptr_t dc) override {
    EXPECT_EQ(dc, 0x1234u);
    EXPECT_EQ(dcReleased, 0) << "LOGPIXELSX read after the context was released";
    return logPixelsX;
  }
  void ReleaseScreenDC(uintptr_t dc) override {
    EXPECT_EQ(dc, 0x1234u);
    ++dcReleased;
  }
  uintptr_t PrimaryMonitor() override {
    monitorAsked = true;
    return 0x77;
  }
  unsigned EffectiveDpiX(uintptr_t monitor) override {
    EXPECT_EQ(monitor, 0x77u);
    return effectiveDpi;
  }
};

TEST(SystemDpi, ChoosesBetweenMonitorDpiAndGdi) {
  struct Case {
    const char* name;
    bool hasDpiForMonitor;
    bool dcAvailable;
    int logPixelsX;
    unsigned effectiveDpi;
    int want;
    int wantDcTaken;
  };
  const Case cases[] = {
      {"monitor dpi", true, true, 120, 144, 144, 0},
      {"monitor dpi call fails: 0, not 96", true, true, 120, 0, 0, 0},
      {"no GetDpiForMonitor: LOGPIXELSX", false, true, 120, 144, 120, 1},
      {"no GetDpiForMonitor, no screen DC: 96", false, false, 120, 144, 96, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDpi fake;
    fake.hasDpiForMonitor = c.hasDpiForMonitor;
    fake.dcAvailable = c.dcAvailable;
    fake.logPixelsX = c.logPixelsX;
    fake.effectiveDpi = c.effectiveDpi;
    EXPECT_EQ(detail::SystemDpi(fake), c.want);
    EXPECT_EQ(fake.dcTaken, c.wantDcTaken);
    EXPECT_EQ(fake.dcReleased, fake.dcTaken) << "screen DC leaked";
    EXPECT_EQ(fake.monitorAsked, c.hasDpiForMonitor);
  }
}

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

#ifdef _WIN32
TEST(GetDC, ReportsTheSystemsTextWhenItFails) {
  auto dc = GetDC(0xdead0);  // no such window
  ASSERT_FALSE(dc.ok());
  const std::string message = dc.err.message();
  const std::string prefix = "GetDC failed: ";
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  EXPECT_GT(message.size(), prefix.size()) << "no system text";
  EXPECT_EQ(message.find('\n'), std::string::npos);

  auto screen = GetDC(0);
  ASSERT_TRUE(screen.ok()) << screen.err;
  EXPECT_NE(screen.value, 0u);
  ReleaseDC(screen.value);
}
#endif

}  // namespace
}  // namespace windows
