#pragma once

// The render loop's frame timer. Ticks fall due at whole periods after the start and
// at most one is held: a loop that was busy for several periods gets one tick at once
// and then the regular rhythm again. Waiting sleeps; nothing spins.

#include <chrono>

namespace exdraw::glfw {

class FrameTicker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameTicker(std::chrono::nanoseconds period);
  void Wait();

 private:
  std::chrono::nanoseconds period_;
  Clock::time_point start_;
  Clock::time_point next_;
};

}  // namespace exdraw::glfw
