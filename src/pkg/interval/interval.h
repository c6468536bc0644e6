#pragma once

// A periodic runner: the callback runs at once on a task of its own, then on every
// tick of a fixed period on the ticking task, until the runner is stopped.
// Ticks come at whole multiples of the period after the start. While a run is in
// progress at most one tick is held; further ticks are dropped. After a late wake-up
// the ticks that fell due while asleep make one run, with none held.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace interval {

using Clock = std::chrono::steady_clock;

// A one-shot flag that stays raised, with waiters that wake when it is raised.
class Signal {
 public:
  void Raise();
  bool Raised() const;
  // Blocks until the signal is raised, `ready()` holds or the deadline passes.
  // Returns whether the signal is raised; a raised signal wins over `ready()`.
  bool Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline);
  // Wakes waiters so they re-check `ready()`.
  void Poke();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

// Where the runner reads the time and sleeps. Tests substitute a clock they advance.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual Clock::time_point Now() = 0;
  // Sleeps until Now() >= deadline or `stop` is raised; returns whether it was raised.
  virtual bool SleepUntil(Clock::time_point deadline, Signal& stop) = 0;
};

std::shared_ptr<TimeSource> SystemTime();

// The running runner. Stop() may be called from any thread, any number of times.
class Runner {
 public:
  void Stop();
  // Blocks until the ticking task has ended (after Stop()).
  void Wait();

 private:
  friend Runner Start(std::function<void()>, Clock::duration, std::shared_ptr<TimeSource>);
  struct State;
  std::shared_ptr<State> state_;
};

Runner Start(std::function<void()> callback, Clock::duration period,
             std::shared_ptr<TimeSource> time = SystemTime());

// The form the report cycle uses: returns only the stop function.
std::function<void()> Interval(std::function<void()> callback, Clock::duration period);

}  // namespace interval
