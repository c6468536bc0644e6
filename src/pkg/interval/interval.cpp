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
  // One clock for the process; never destroyed, since runners still ticking at the
  // process's end hold copies of it anyway.
  static const auto* source = new std::shared_ptr<TimeSource>(std::make_shared<SystemTimeSource>());
  return *source;
}

// Held by the runner at a fixed address: the ticking task reaches the stop signal
// through it, and the runner joins it before it goes.
struct Runner::State {
  Signal stop;
  std::mutex joinMu;  // Wait may be called from several threads
  std::thread ticker;
};

Runner::Runner() = default;
Runner::Runner(Runner&&) noexcept = default;

Runner& Runner::operator=(Runner&& other) noexcept {
  if (this != &other) {
    end();
    state_ = std::move(other.state_);
  }
  return *this;
}

Runner::~Runner() { end(); }

void Runner::end() {
  if (!state_) return;
  Stop();
  Wait();
}

void Runner::Stop() {
  if (state_) state_->stop.Raise();
}

void Runner::Wait() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->joinMu);
  if (state_->ticker.joinable()) state_->ticker.join();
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
  runner.state_ = std::make_unique<Runner::State>();
  Signal* stop = &runner.state_->stop;
  const Clock::time_point start = time->Now();
  // The first run opens the ticking task instead of taking a thread of its own: a thread
  // that has ended still holds about 1 MiB under Wine (it keeps the stack of the last one
  // to exit), and ticks that fall due meanwhile are held or dropped as during any run.
  runner.state_->ticker =
      std::thread([callback = std::move(callback), period, time = std::move(time), start, stop] {
        callback();
        tickLoop(callback, period, *time, start, *stop);
      });
  return runner;
}

Runner Interval(std::function<void()> callback, Clock::duration period) {
  return Start(std::move(callback), period);
}

}  // namespace interval
