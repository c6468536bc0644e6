#pragma once

// The supervisor's decisions as plain functions of what it saw: whether an end is clean,
// how long to pause before the next start, how the next worker draws its panel, and
// when a worker has run away with memory or processor time.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "pkg/sys/process.h"

namespace supervisor {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class EndKind {
  kClean,  // a close request, an update, another agent: the supervisor ends too
  kFatal,  // a fatal line: the supervisor ends with status 1
  kFault,  // anything else: started again
};
EndKind Classify(const sys::ProcessEnd& end);

// "2 s", "500 ms", "5 min".
std::string PauseText(milliseconds pause);

struct PauseSettings {
  milliseconds first{1000};
  milliseconds longest{300000};
  // A worker that lived this long starts the pauses from the first again.
  milliseconds settled{600000};
};

// The pauses between restarts: the first, then doubling up to the longest, for as long as
// workers keep ending early. There is no last one.
class RestartPauses {
 public:
  explicit RestartPauses(PauseSettings settings) : settings_(settings) {}
  // The pause before the next start, after a worker that ran `lived`.
  milliseconds Next(milliseconds lived);

 private:
  PauseSettings settings_;
  int early_ = 0;
};

enum class PanelMode { kFull, kFixedFunction, kNone };
// The value of the panel variable for the mode; nullptr for the full panel.
const char* PanelValue(PanelMode mode);

// After the third crash within 10 minutes the worker draws with the fixed-function
// back-end, after the fifth it runs without a panel; an hour after the last step down the
// panel is tried again in full.
class PanelPolicy {
 public:
  static constexpr milliseconds kWindow{600000};
  static constexpr milliseconds kRetry{3600000};
  // A crash at `at`: the mode for the next start.
  PanelMode Crashed(Clock::time_point at);
  // Before a start at `now`.
  PanelMode BeforeStart(Clock::time_point now);
  PanelMode Mode() const { return mode_; }
  int RecentCrashes() const { return int(crashes_.size()); }

 private:
  std::deque<Clock::time_point> crashes_;
  PanelMode mode_ = PanelMode::kFull;
  Clock::time_point since_{};
};

inline constexpr uint64_t kMiB = 1024 * 1024;
// The worker's idle peak as measured (93 MiB natively, 126 MiB under Wine), rounded up.
inline constexpr uint64_t kIdlePeak = 128 * kMiB;
// At least four times the idle peak and at least 256 MiB above it.
uint64_t MemoryLimit(uint64_t idlePeak);

// Resident memory above the limit at three checks in a row.
class MemoryGuard {
 public:
  static constexpr int kChecks = 3;
  explicit MemoryGuard(uint64_t limit) : limit_(limit) {}
  // True when this check makes the third in a row above the limit.
  bool Check(uint64_t resident);
  uint64_t Limit() const { return limit_; }

 private:
  uint64_t limit_;
  int over_ = 0;
};

// More than half a core for `window` on end, a download's time aside.
class CpuGuard {
 public:
  explicit CpuGuard(milliseconds window) : window_(window) {}
  // The worker's processor time `cpu` at `now`; true when it has been over half a core
  // since at least `window` ago, with no download meanwhile.
  bool Sample(Clock::time_point now, milliseconds cpu, bool downloading);
  // The share of a core over the run that tripped it, in percent.
  int Percent() const { return percent_; }
  milliseconds Window() const { return window_; }

 private:
  milliseconds window_;
  std::optional<std::pair<Clock::time_point, milliseconds>> last_;
  std::optional<std::pair<Clock::time_point, milliseconds>> overSince_;
  int percent_ = 0;
};

}  // namespace supervisor
