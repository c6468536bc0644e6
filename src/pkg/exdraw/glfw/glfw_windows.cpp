#include <windows.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "pkg/exdraw/glfw/glfw.h"
#include "pkg/exdraw/glfw/glfw_platform.h"

namespace exdraw::glfw::platform {

namespace {

constexpr UINT kRestackOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
// Far more windows than a desktop holds: a bound in case the list changes under us.
constexpr int kMaxWindows = 1 << 20;

// 1 + the number of windows above `window`; 0 for no window.
int countUpwards(HWND window) {
  int count = 0;
  for (HWND w = window; w != nullptr && count < kMaxWindows; w = GetWindow(w, GW_HWNDPREV)) {
    ++count;
  }
  return count;
}

class Win32WindowSystem final : public WindowSystem {
 public:
  uintptr_t NativeHandle(GLFWwindow* window) override {
    return reinterpret_cast<uintptr_t>(glfwGetWin32Window(window));
  }

  void MousePassthrough(GLFWwindow* window) override {
    HWND hwnd = glfwGetWin32Window(window);
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    style |= WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
    style &= ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style);
  }

  void ExitWhenTheDisplayIsLost() override {}

  void InsertAfter(uintptr_t window, intptr_t target) override {
    if (window == 0 || window == kNoWindow) return;
    HWND hwnd = reinterpret_cast<HWND>(window);
    if (target != kAboveForeground) {
      // Already the last window: moving it to the bottom would change nothing, and the
      // call costs a round of window messages every tick.
      if (target == kBottom && GetWindow(hwnd, GW_HWNDLAST) == hwnd) return;
      SetWindowPos(hwnd, reinterpret_cast<HWND>(target), 0, 0, 0, 0, kRestackOnly);
      return;
    }
    // Lift the window when it is not above the foreground window, or is it.
    if (countUpwards(hwnd) >= countUpwards(GetForegroundWindow())) BringWindowToTop(hwnd);
  }
};

}  // namespace

std::unique_ptr<WindowSystem> NewWindowSystem(GLFWwindow*) {
  return std::make_unique<Win32WindowSystem>();
}

}  // namespace exdraw::glfw::platform
