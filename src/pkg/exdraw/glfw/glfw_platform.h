#pragma once

// The window-system contract of the host, implemented once per platform in
// glfw_windows.cpp (Win32) and glfw_linux.cpp (X11): the native handle, the
// click-through styles, and the window's place in the stacking order.

#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace exdraw::glfw::platform {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The HWND or X11 window id.
  virtual uintptr_t NativeHandle(GLFWwindow* window) = 0;

  // Render thread, before the keeper starts. Win32: sets WS_EX_LAYERED, WS_EX_TOOLWINDOW
  // and WS_EX_TRANSPARENT and clears WS_EX_APPWINDOW, leaving every other bit. X11: an
  // empty input shape, and the skip-taskbar and skip-pager states.
  virtual void MousePassthrough(GLFWwindow* window) = 0;

  // Puts the window back at its place in the stacking order. window is NativeHandle();
  // target one of the k* stacking targets or a window handle. Once the keeper thread
  // has started, only that thread calls this.
  virtual void InsertAfter(uintptr_t window, intptr_t target) = 0;

  // Render thread, after GLFW is initialised. X11: a lost connection to the X server is
  // logged as one fatal line and ends the process with status 1 (Xlib's own handler
  // would print its text and exit). Win32: nothing to do.
  virtual void ExitWhenTheDisplayIsLost() = 0;
};

// This platform's window system, for the window. Render thread, while the window exists.
std::unique_ptr<WindowSystem> NewWindowSystem(GLFWwindow* window);

}  // namespace exdraw::glfw::platform
