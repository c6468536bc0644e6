#include "internal/supervisor/policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "internal/supervisor/worker.h"

namespace supervisor {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(ClassifyTest, OnlyTheWorkersOwnStatusesAreClean) {
  struct Case {
    sys::ProcessEnd end;
    EndKind kind;
  };
  const Case cases[] = {
      {{0, kClosed}, EndKind::kClean},
      {{0, kUpdated}, EndKind::kClean},
      {{0, kAlreadyRunning}, EndKind::kClean},
      {{0, kFatal}, EndKind::kFatal},
      // A worker never ends with these by itself: a kill, a crash, an abort, a bug.
      {{0, 0}, EndKind::kFault},
      {{0, 1}, EndKind::kFault},
      {{0, kTrialOver}, EndKind::kFault},
      {{9, 0}, EndKind::kFault},
      {{11, 0}, EndKind::kFault},
      {{6, 0}, EndKind::kFault},
      // A signal with a clean-looking status is still a signal.
      {{15, kClosed}, EndKind::kFault},
      {{0, 0xC0000005u}, EndKind::kFault},
      {{0, 0xC0000409u}, EndKind::kFault},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Classify(c.end), c.kind) << c.end.signal << " " << c.end.status;
}

TEST(RestartPausesTest, DoubleFromTheFirstUpToTheLongestAndResetAfterALongLife) {
  RestartPauses pauses(PauseSettings{seconds(1), minutes(5), minutes(10)});
  // Worker lifetimes, each followed by the pause the supervisor takes.
  struct Step {
    std::chrono::milliseconds lived;
    std::chrono::milliseconds pause;
  };
  const std::vector<Step> steps = {
      {seconds(0), seconds(1)},
      {seconds(3), seconds(2)},
      {seconds(1), seconds(4)},
      {seconds(0), seconds(8)},
      {seconds(0), seconds(16)},
      {seconds(0), seconds(32)},
      {seconds(0), seconds(64)},
      {seconds(0), seconds(128)},
      {seconds(0), seconds(256)},
      {seconds(0), minutes(5)},
      {seconds(0), minutes(5)},
      {minutes(9), minutes(5)},
      // Ten minutes of life: the next crash starts the pauses afresh.
      {minutes(10), seconds(1)},
      {seconds(0), seconds(2)},
      {minutes(30), seconds(1)},
  };
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(pauses.Next(steps[i].lived), steps[i].pause) << "step " << i;
}

TEST(RestartPausesTest, NeverGivesUp) {
  RestartPauses pauses(PauseSettings{seconds(1), minutes(5), minutes(10)});
  for (int i = 0; i < 10000; ++i) ASSERT_LE(pauses.Next(seconds(0)), minutes(5));
  EXPECT_EQ(pauses.Next(seconds(0)), minutes(5));
}

TEST(PanelPolicyTest, CrashesWithinTenMinutesStepTheScreenDownAndAnHourBringsItBack) {
  const Clock::time_point t0{};
  struct Step {
    enum { kCrash, kStart } what;
    Clock::duration at;
    PanelMode mode;
  };
  const std::vector<Step> steps = {
      {Step::kCrash, minutes(0), PanelMode::kFull},
      {Step::kCrash, minutes(1), PanelMode::kFull},
      // The third within ten minutes: the fixed-function back-end.
      {Step::kCrash, minutes(2), PanelMode::kFixedFunction},
      {Step::kCrash, minutes(3), PanelMode::kFixedFunction},
      {Step::kStart, minutes(4), PanelMode::kFixedFunction},
      // The fifth: no panel at all.
      {Step::kCrash, minutes(9), PanelMode::kNone},
      // More crashes keep it so; the hour counts from the last step down.
      {Step::kCrash, minutes(30), PanelMode::kNone},
      {Step::kStart, minutes(68), PanelMode::kNone},
      {Step::kStart, minutes(69), PanelMode::kFull},
      // Old crashes no longer count: two more are not three.
      {Step::kCrash, minutes(70), PanelMode::kFull},
      {Step::kCrash, minutes(71), PanelMode::kFull},
      {Step::kCrash, minutes(72), PanelMode::kFixedFunction},
  };
  PanelPolicy policy;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const PanelMode got =
        s.what == Step::kCrash ? policy.Crashed(t0 + s.at) : policy.BeforeStart(t0 + s.at);
    EXPECT_EQ(got, s.mode) << "step " << i;
  }
}

TEST(PanelPolicyTest, CrashesSpreadOverMoreThanTenMinutesLeaveThePanel) {
  PanelPolicy policy;
  const Clock::time_point t0{};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(policy.Crashed(t0 + minutes(5) * i), PanelMode::kFull);
  EXPECT_EQ(PanelValue(PanelMode::kFull), nullptr);
  EXPECT_STREQ(PanelValue(PanelMode::kFixedFunction), "fixed-function");
  EXPECT_STREQ(PanelValue(PanelMode::kNone), "none");
}

TEST(MemoryGuardTest, TripsAtTheThirdCheckInARowAboveTheLimit) {
  // At least four times the idle peak, and at least 256 MiB above it.
  EXPECT_EQ(MemoryLimit(128 * kMiB), 512 * kMiB);
  EXPECT_EQ(MemoryLimit(50 * kMiB), 306 * kMiB);
  EXPECT_EQ(MemoryLimit(0), 256 * kMiB);
  struct Case {
    std::vector<uint64_t> mib;
    int tripsAt;  // index of the check that trips, -1: none
  };
  const Case cases[] = {
      {{100, 600, 600, 600}, 3},
      {{600, 600, 500, 600, 600, 600}, 5},  // one check at the limit starts the count anew
      {{513, 513, 100, 513, 513, 100}, -1},
      {{512, 512, 512, 512}, -1},  // at the limit is not above it
      {{4000, 4000, 4000}, 2},
  };
  for (const Case& c : cases) {
    MemoryGuard guard(512 * kMiB);
    int tripped = -1;
    for (size_t i = 0; i < c.mib.size() && tripped < 0; ++i)
      if (guard.Check(c.mib[i] * kMiB)) tripped = int(i);
    EXPECT_EQ(tripped, c.tripsAt) << c.mib.size();
  }
}

TEST(CpuGuardTest, TripsAfterTheWindowOverHalfACoreOutsideADownload) {
  struct Sample {
    int at;     // seconds
    int cpuMs;  // total processor time
    bool downloading;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    int tripsAt;  // index, -1: none
    int percent;
  };
  const Case cases[] = {
      {"a busy thread",
       {{0, 0, false}, {5, 5000, false}, {10, 10000, false}, {15, 15000, false}},
       2,
       100},
      {"just over half", {{0, 0, false}, {5, 2600, false}, {10, 5200, false}}, 2, 52},
      {"half is not over half",
       {{0, 0, false}, {5, 2500, false}, {10, 5000, false}, {15, 7500, false}},
       -1,
       0},
      {"an idle moment starts it anew",
       {{0, 0, false}, {5, 5000, false}, {10, 5100, false}, {15, 10100, false}, {20, 15100, false}},
       4,
       100},
      {"a download is left alone",
       {{0, 0, false}, {5, 5000, true}, {10, 10000, true}, {15, 15000, true}},
       -1,
       0},
      {"after the download the count starts again",
       {{0, 0, false}, {5, 5000, true}, {10, 10000, false}, {15, 15000, false}, {20, 20000, false}},
       3,
       100},
  };
  for (const Case& c : cases) {
    CpuGuard guard(seconds(10));
    int tripped = -1;
    for (size_t i = 0; i < c.samples.size() && tripped < 0; ++i) {
      const Sample& s = c.samples[i];
      if (guard.Sample(Clock::time_point{} + seconds(s.at), std::chrono::milliseconds(s.cpuMs),
                       s.downloading))
        tripped = int(i);
    }
    EXPECT_EQ(tripped, c.tripsAt) << c.name;
    if (tripped >= 0) {
      EXPECT_EQ(guard.Percent(), c.percent) << c.name;
    }
  }
}

TEST(PauseTextTest, SaysThePauseInItsUnit) {
  EXPECT_EQ(PauseText(seconds(2)), "2 s");
  EXPECT_EQ(PauseText(std::chrono::milliseconds(500)), "500 ms");
  EXPECT_EQ(PauseText(minutes(5)), "5 min");
  EXPECT_EQ(PauseText(seconds(90)), "90 s");
}

}  // namespace
}  // namespace supervisor
