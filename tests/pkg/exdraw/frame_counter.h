#pragma once

// Counting the frames of a host's render loop, for the tests of its pacing and end.

#include <any>
#include <atomic>

#include "pkg/exdraw/glfw/program.h"

namespace exdraw::testing {

// Adds one to `counter` in every frame from now on; false when the loop did not take
// the action. The counter must outlive the render loop: a static one does.
inline bool CountFrames(glfw::Program& program, std::atomic<int>& counter) {
  return program
      .Append(
          [&counter]() -> std::any {
            ++counter;
            return {};
          },
          glfw::Run::EveryFrame)
      .ok();
}

}  // namespace exdraw::testing
