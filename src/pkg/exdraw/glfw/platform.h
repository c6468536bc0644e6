#pragma once

// The window-system side of the host, one file per platform: the native handle, the
// click-through styles, and the stacking order.

#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace exdraw::glfw::platform {

uintptr_t NativeHandle(GLFWwindow* window);

// Render thread. Win32: sets WS_EX_LAYERED, WS_EX_TOOLWINDOW and WS_EX_TRANSPARENT and
// clears WS_EX_APPWINDOW, leaving every other bit. X11: an empty input shape and the
// skip-taskbar and skip-pager states.
void MousePassthrough(GLFWwindow* window);

// Puts a window at a place in the stacking order; used by the keeper thread only.
class Stacker {
 public:
  virtual ~Stacker() = default;
  // window is NativeHandle(); target one of the k* stacking targets or a window handle.
  virtual void InsertAfter(uintptr_t window, intptr_t target) = 0;
};

// Render thread, while the window exists.
std::unique_ptr<Stacker> NewStacker(GLFWwindow* window);

}  // namespace exdraw::glfw::platform
