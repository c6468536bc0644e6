#include "pkg/interval/interval.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace interval {

void Signal::Raise() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool Signal::Raised() const {
  std::lock_guard<std::mutex> lock(mu_);
  return raised_;
}

void Signal::Poke() {
  { std::lock_guard<std::mutex> lock(mu_); }
  cv_.notify_all();
}

bool Signal::Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  auto done = [&] { return raised_ || (ready && ready()); };
  if (deadline) {
    cv_.wait_until(lock, *deadline, done);
  } else {
    cv_.wait(lock, done);
  }
  return raised_;
}

namespace {

class SystemTimeSource final : public TimeSource {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  bool SleepUntil(Clock::time_point deadline, Signal& stop) override {
    return stop.Wait(nullptr, deadline) || stop.Raised();
  }
};

}  // namespace

std::shared_ptr<TimeSource> SystemTime() {
  static const auto source = std::make_shared<SystemTimeSource>();
  return source;
}

struct Runner::State {
  Signal stop;
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
};

void Runner::Stop() { state_->stop.Raise(); }

void Runner::Wait() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->ended; });
}

namespace {

// Runs on the ticking task. Tick n falls due at start + n * period.
void tickLoop(const std::function<void()>& callback, Clock::duration period, TimeSource& time,
              Clock::time_point start, Signal& stop) {
  long long next = 1;
  bool held = false;
  for (;;) {
    if (held) {
      // A held tick and the stop signal both ready: stopping wins.
      if (stop.Raised()) return;
      held = false;
    } else {
      if (time.SleepUntil(start + next * period, stop)) return;
      // A late wake-up (a suspend, a stalled machine) finds several ticks due: this
      // run stands for all of them, so none of them is held as well.
      next = std::max(next, static_cast<long long>((time.Now() - start) / period)) + 1;
    }
    callback();
    // Ticks that fell due during the run: one is held, the rest are dropped.
    const long long due = (time.Now() - start) / period;
    if (due >= next) {
      held = true;
      next = due + 1;
    }
  }
}

}  // namespace

Runner Start(std::function<void()> callback, Clock::duration period,
             std::shared_ptr<TimeSource> time) {
  Runner runner;
  runner.state_ = std::make_shared<Runner::State>();
  const Clock::time_point start = time->Now();
  std::thread([state = runner.state_, callback = std::move(callback), period,
               time = std::move(time), start] {
    std::thread(callback).detach();
    tickLoop(callback, period, *time, start, state->stop);
    {
      std::lock_guard<std::mutex> lock(state->mu);
      state->ended = true;
    }
    state->cv.notify_all();
  }).detach();
  return runner;
}

std::function<void()> Interval(std::function<void()> callback, Clock::duration period) {
  Runner runner = Start(std::move(callback), period);
  return [runner]() mutable { runner.Stop(); };
}

}  // namespace interval
