#pragma once

// The window-system side of the host, one file per platform: the native handle, the
// click-through styles, and the stacking order.

#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace exdraw::glfw::platform {

uintptr_t NativeHandle(GLFWwindow* window);

// Talks to the window manager about the window's place: in the stacking order, and
// outside the task bar and pager. Made on the render thread; after the keeper thread
// has started, used by that thread only.
class Stacker {
 public:
  virtual ~Stacker() = default;
  // window is NativeHandle(); target one of the k* stacking targets or a window handle.
  virtual void InsertAfter(uintptr_t window, intptr_t target) = 0;
  // X11: the skip-taskbar and skip-pager states. Win32 has this from the styles.
  virtual void KeepOffTaskbar(uintptr_t window) = 0;
};

// Render thread, while the window exists.
std::unique_ptr<Stacker> NewStacker(GLFWwindow* window);

// Render thread, before the keeper starts. Win32: sets WS_EX_LAYERED, WS_EX_TOOLWINDOW
// and WS_EX_TRANSPARENT and clears WS_EX_APPWINDOW, leaving every other bit. X11: an
// empty input shape, and the stacker's KeepOffTaskbar.
void MousePassthrough(GLFWwindow* window, Stacker& stacker);

// After GLFW is initialised. X11: a lost connection to the X server is logged as one
// fatal line and ends the process with status 1 (Xlib's own handler would print its
// text and exit). Win32: nothing to do.
void ExitWhenTheDisplayIsLost();

}  // namespace exdraw::glfw::platform
