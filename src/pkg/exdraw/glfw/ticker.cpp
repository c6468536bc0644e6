#include "pkg/exdraw/glfw/ticker.h"

#include <thread>

namespace exdraw::glfw {

FrameTicker::FrameTicker(std::chrono::nanoseconds period)
    : period_(period > std::chrono::nanoseconds::zero() ? period : std::chrono::nanoseconds(1)),
      start_(Clock::now()),
      next_(start_ + period_) {}

void FrameTicker::Wait() {
  const Clock::time_point now = Clock::now();
  if (now < next_) {
    std::this_thread::sleep_until(next_);
    next_ += period_;
    return;
  }
  // The held tick is taken at once; the ones missed besides it are dropped.
  const auto elapsed = (now - start_) / period_;
  next_ = start_ + (elapsed + 1) * period_;
}

}  // namespace exdraw::glfw
