#pragma once

// A periodic runner: the callback runs at once on the runner's task of its own, then on
// every tick of a fixed period on the same task, until the runner is stopped.
// Ticks come at whole multiples of the period after the start. While a run is in
// progress (the first one included) at most one tick is held; further ticks are dropped.
// After a late wake-up the ticks that fell due while asleep make one run, with none held.
// Runs never overlap.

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

// The running runner. It owns its task, which makes the first run and then ticks, and
// joins it: a runner that ends stops ticking and waits for a run in progress. Move-only;
// a moved-from runner owns nothing. Stop() may be called from any thread, any number of
// times; Wait() and the end of the runner never from the callback itself.
class Runner {
 public:
  Runner();
  Runner(Runner&&) noexcept;
  Runner& operator=(Runner&&) noexcept;
  // Stops, then waits for the task.
  ~Runner();

  // A run in progress, the first one too, completes; no tick runs after it.
  void Stop();
  // Blocks until the task has ended (after Stop()): the callback runs no more.
  void Wait();

 private:
  friend Runner Start(std::function<void()>, Clock::duration, std::shared_ptr<TimeSource>);
  struct State;
  void end();
  std::unique_ptr<State> state_;
};

Runner Start(std::function<void()> callback, Clock::duration period,
             std::shared_ptr<TimeSource> time = SystemTime());

// The form the report cycle uses, on the system's time. The cycle runs as long as the
// returned runner lives.
Runner Interval(std::function<void()> callback, Clock::duration period);

}  // namespace interval
