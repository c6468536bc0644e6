// Where the panel goes when the work-area query fails, against a display that fails on
// request.

#include "internal/widget/work_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace widget {
namespace {

// Each test scripts a display's answers, reads one WorkArea from it repeatedly, and compares both
// the rectangles and the exact log lines. One WorkArea has to serve a run of reads, because the
// checks concern what it carries from read to read: the last good area and the cause already
// logged. Each rectangle also goes through PlaceIn, so a fallback that puts the panel off the
// monitor fails even when the log is right.
constexpr windows::Rect kMonitor{0, 0, 1920, 1080};
// On a 1920 by 1080 monitor a panel of this size fits only with x from 0 to 1500 and y from 0 to
// 945.
constexpr int64_t kWidth = 420, kHeight = 135;

class FakeDisplay final : public windows::platform::DisplaySystem {
 public:
  // Ends 40 rows above the monitor's bottom, so a good answer can't be mistaken for the fallback
  // to kMonitor.
  windows::Rect workArea{0, 0, 1920, 1040};
  std::string monitorFails;  // the cause MonitorOf gives; empty: it answers
  std::string screenFails;   // likewise for PrimaryScreen
  int screenQueries = 0;

  int SystemDpi() override { return 96; }
  base::Result<windows::MonitorInfo> MonitorOf(uintptr_t) override {
    // A set cause wins over workArea, so a test must clear it before an empty work area can be
    // seen.
    if (!monitorFails.empty()) return base::Error::New(monitorFails);
    windows::MonitorInfo info;
    info.Monitor = kMonitor;
    info.WorkArea = workArea;
    info.Flags = windows::kMonitorInfoPrimary;
    return info;
  }
  base::Result<windows::Rect> PrimaryScreen() override {
    // Counted before the failure check, so failed queries count too.
    ++screenQueries;
    if (!screenFails.empty()) return base::Error::New(screenFails);
    return kMonitor;
  }
};

// The messages logged while `body` ran, without their time stamps.
template <class F>
std::vector<std::string> logOf(F&& body) {
  testing::internal::CaptureStderr();
  body();
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  // A last line without a line break sets end to the log's size, which makes the next start pass
  // it and ends the loop. An empty log gives no lines.
  for (size_t start = 0, end; start < log.size(); start = end + 1) {
    end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    // The stamp is 19 characters and a space. A line shorter than 20 would make substr throw,
    // failing the test.
    lines.push_back(log.substr(start, end - start).substr(20));  // "2026/12/15 09:04:05 "
  }
  return lines;
}

// Reads the area `times` times; every read must give `want` and put the whole panel
// on the monitor.
void readRepeatedly(WorkArea& area, int times, const std::optional<windows::Rect>& want) {
  for (int i = 0; i < times; ++i) {
    const std::optional<windows::Rect> got = area.Read();
    // ASSERT leaves only this function, at the first wrong read; the caller goes on to compare the
    // log.
    ASSERT_EQ(got, want) << "read " << i;
    // Without any area PlaceIn still has to give a spot on the monitor.
    const Placement p = PlaceIn(got, kWidth);
    EXPECT_GE(p.x, kMonitor.Left);
    EXPECT_GE(p.y, kMonitor.Top);
    EXPECT_LE(p.x + kWidth, kMonitor.Right);
    EXPECT_LE(p.y + kHeight, kMonitor.Bottom);
  }
}

using Lines = std::vector<std::string>;

TEST(WorkArea, FailingFromTheStartPlacesThePanelOnThePrimaryMonitor) {
  struct Case {
    const char* name;
    windows::Rect workArea;  // what an answering query gives
    std::string monitorFails;
    std::string screenFails;
    std::optional<windows::Rect> want;
    std::string line;
  };
  const Case cases[] = {
      {"monitor query fails",
       {},
       "no monitor",
       "",
       kMonitor,
       "work area unavailable: no monitor; the panel goes to the primary monitor's corner"},
      {"empty work area",
       {},
       "",
       "",
       kMonitor,
       "work area unavailable: the work area is empty; the panel goes to the primary "
       "monitor's corner"},
      {"screen query fails too",
       {},
       "no monitor",
       "no screen",
       std::nullopt,
       "work area unavailable: no monitor; primary monitor unavailable: no screen; the panel "
       "goes to the screen's top-left corner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplay display;
    display.workArea = c.workArea;
    display.monitorFails = c.monitorFails;
    display.screenFails = c.screenFails;
    WorkArea area(display);
    // Ten failing reads must give a single line, so the cause is logged on the first read only.
    EXPECT_EQ(logOf([&] { readRepeatedly(area, 10, c.want); }), Lines{c.line});
  }
}

TEST(WorkArea, FailingAfterAGoodAreaKeepsItAndLogsEachCauseOnce) {
  FakeDisplay display;
  WorkArea area(display);
  const windows::Rect first{0, 0, 1920, 1040};
  EXPECT_EQ(logOf([&] { readRepeatedly(area, 1, first); }), Lines{});

  display.monitorFails = "GetMonitorInfo: invalid handle";
  EXPECT_EQ(logOf([&] { readRepeatedly(area, 10, first); }),
            Lines{"work area unavailable: GetMonitorInfo: invalid handle; the panel keeps its "
                  "place"});
  // A new cause is logged although the area is already failing; the nine reads after it add
  // nothing.
  display.monitorFails = "GetMonitorInfo: access denied";  // another cause
  EXPECT_EQ(logOf([&] { readRepeatedly(area, 10, first); }),
            Lines{"work area unavailable: GetMonitorInfo: access denied; the panel keeps its "
                  "place"});

  // It recovers with the task bar moved, then fails as before: the new area stays, and
  // the known cause is logged again, once.
  display.monitorFails.clear();
  display.workArea = {0, 40, 1920, 1080};
  EXPECT_EQ(logOf([&] { readRepeatedly(area, 3, display.workArea); }), Lines{});
  // The same cause as before the recovery. If the good reads did not make the area forget it, this
  // run would log nothing.
  display.monitorFails = "GetMonitorInfo: access denied";
  EXPECT_EQ(logOf([&] {
              readRepeatedly(area, 10, windows::Rect{0, 40, 1920, 1080});
            }),
            Lines{"work area unavailable: GetMonitorInfo: access denied; the panel keeps its "
                  "place"});
  display.workArea = {};  // answering, but with nothing
  display.monitorFails.clear();
  EXPECT_EQ(logOf([&] {
              // An empty rectangle counts as a failure with a cause of its own, and must not
              // replace the remembered area.
              readRepeatedly(area, 10, windows::Rect{0, 40, 1920, 1080});
            }),
            Lines{"work area unavailable: the work area is empty; the panel keeps its place"});
  EXPECT_EQ(display.screenQueries, 0) << "the last good area needs no other query";
}

}  // namespace
}  // namespace widget
