#pragma once

// The state the z-order keeper shares with the host. The keeper thread holds it by a
// shared pointer, so that it never reaches into a host that has gone.

#include <atomic>
#include <cstdint>
#include <memory>

#include "pkg/exdraw/glfw/glfw_platform.h"
#include "pkg/interval/interval.h"

namespace exdraw::glfw {

struct KeeperState {
  std::atomic<uintptr_t> hwnd{0};                  // written by the render thread
  std::atomic<intptr_t> zOrder{0};                 // written by ZOrder's caller; HWND_TOP at first
  std::unique_ptr<platform::WindowSystem> system;  // set before the keeper starts
  interval::Signal stop;
  std::atomic<bool> restackNow{false};  // a tick at once, poked through stop

  // One tick of the keeper: the window back at its place.
  void insertAfter();
};

}  // namespace exdraw::glfw
