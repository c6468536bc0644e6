#pragma once

// Driving a host's render loop from a test: counting its frames, ending it.

#include <GLFW/glfw3.h>

#include <any>
#include <atomic>

#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/program_interface.h"
#include "pkg/exdraw/glfw/glfw.h"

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

// Asks the render loop to end, as a close request of the window system would, and waits
// until the host has closed (WaitClosed). The error when the loop did not take the
// request; the host is then not waited for.
inline base::Error CloseAndWait(glfw::Glfw& host) {
  auto closing = host.Program()->Append(
      []() -> std::any {
        glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
        return {};
      },
      glfw::Run::Once);
  if (!closing.ok()) return closing.err;
  host.WaitClosed();
  return {};
}

}  // namespace exdraw::testing
