/*
 * Checks how the system DPI is chosen, using a fake in place of the system calls, and how the real
 * GetDC reports failure. Each case sets the fake's answers, runs the decision once, then reads the
 * fake's counters to see which calls were made. The monitor's DPI comes first, the screen
 * context's LOGPIXELSX second, and 96 is the last resort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/windows/display.h"
#include "pkg/windows/display_windows.h"

namespace windows {
namespace {

// Stands in for the Win32 procedures and records what the DPI decision did with them.
class FakeDpi final : public detail::DpiSystem {
 public:
  bool hasDpiForMonitor = true;
  bool dcAvailable = true;
  int logPixelsX = 0;
  unsigned effectiveDpi = 0;  // what GetDpiForMonitor yields; 0 when it fails

  // Taken and released are counted apart so that a missing or doubled release shows up as a
  // difference.
  int dcTaken = 0;
  int dcReleased = 0;
  bool monitorAsked = false;

  bool HasDpiForMonitor() override { return hasDpiForMonitor; }
  base::Result<uintptr_t> ScreenDC() override {
    if (!dcAvailable) return base::Error::New("GetDC failed: no screen");
    ++dcTaken;
    // An arbitrary handle; the read and the release both check that they are given this same one
    // back.
    return uintptr_t{0x1234};
  }
  int LogPixelsX(uintptr_t dc) override {
    EXPECT_EQ(dc, 0x1234u);
    // Enforces the order take, read, release: a device context must not be used once it is
    // released.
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
    // Zero where the monitor is asked, and also where the screen context was refused, since only
    // successful takes count.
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

TEST(GetDC, ReportsTheSystemsTextWhenItFails) {
  auto dc = GetDC(0xdead0);  // no such window
  ASSERT_FALSE(dc.ok());
  const std::string message = dc.err.message();
  const std::string prefix = "GetDC failed: ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  EXPECT_GT(message.size(), prefix.size()) << "no system text";
  EXPECT_EQ(message.find('\n'), std::string::npos);

  auto screen = GetDC(0);
  ASSERT_TRUE(screen.ok()) << screen.err;
  EXPECT_NE(screen.value, 0u);
  ReleaseDC(screen.value);
}

}  // namespace
}  // namespace windows
