#pragma once

// The window-system contract of the host, implemented once per platform in
// glfw_windows.cpp (Win32) and glfw_linux.cpp (X11): the native handle, the
// click-through styles, and the window's place in the stacking order.

#include <cstdint>
#include <functional>
#include <memory>

struct GLFWwindow;

namespace exdraw::glfw::platform {

// What the window system announces about the display.
enum class DisplayEvent {
  // The work area or the screen configuration changed: a moved task bar or dock, a
  // new resolution, a remote session resized.
  Changed,
  // The shell's task bar was created anew (Explorer restarted): the work area may have
  // changed, and the window's place in the stacking order may be lost.
  ShellRestarted,
};

// Watches the display while it lives; its destructor ends the watching, after which the
// callback is no longer called.
class DisplayWatch {
 public:
  virtual ~DisplayWatch() = default;
};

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

  // Render thread, while the window exists: calls `announce` on each display event
  // until the returned watch is destroyed, which happens on the render thread before
  // the window goes. Win32: the window's own messages (WM_DISPLAYCHANGE,
  // WM_SETTINGCHANGE with SPI_SETWORKAREA, "TaskbarCreated"), on the render thread.
  // X11: PropertyNotify of _NET_WORKAREA on the root window and RandR's screen change,
  // on a thread of the watch's own.
  virtual std::unique_ptr<DisplayWatch> WatchDisplay(
      GLFWwindow* window, std::function<void(DisplayEvent)> announce) = 0;
};

// This platform's window system, for the window. Render thread, while the window exists.
std::unique_ptr<WindowSystem> NewWindowSystem(GLFWwindow* window);

}  // namespace exdraw::glfw::platform
