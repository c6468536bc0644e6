#pragma once

// A clock for the periodic runner and the report cycle that moves only when the test
// advances it.

#include <condition_variable>
#include <mutex>
#include <set>

#include "pkg/interval/interval.h"

namespace interval {

class FakeTime final : public TimeSource {
 public:
  explicit FakeTime(Clock::time_point start = {}) : start_(start), now_(start) {}

  Clock::time_point Now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  bool SleepUntil(Clock::time_point deadline, Signal& stop) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      sleepers_.insert(&stop);
    }
    asleep_.notify_all();
    const bool stopped = stop.Wait([&] { return Now() >= deadline; }, std::nullopt);
    std::lock_guard<std::mutex> lock(mu_);
    sleepers_.erase(&stop);
    return stopped;
  }
  void Advance(Clock::duration d) {
    std::set<Signal*> sleepers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      now_ += d;
      sleepers = sleepers_;
    }
    for (Signal* s : sleepers) s->Poke();
  }
  Clock::duration Elapsed() { return Now() - start_; }
  // Blocks until someone sleeps on the clock: a runner that has nothing left to do
  // until the next deadline.
  void WaitForSleeper() {
    std::unique_lock<std::mutex> lock(mu_);
    asleep_.wait(lock, [&] { return !sleepers_.empty(); });
  }

 private:
  const Clock::time_point start_;
  std::mutex mu_;
  Clock::time_point now_;
  std::set<Signal*> sleepers_;
  std::condition_variable asleep_;
};

}  // namespace interval
