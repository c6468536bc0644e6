#include <windows.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <atomic>
#include <utility>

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

class Win32DisplayWatch;

// The watch of this process's one host window. Kept here rather than in a window
// property, which any program on the desktop may set: the window procedure must not call
// through a pointer someone else can write. Process-wide as the window procedure is; an
// atomic pointer, so nothing is destroyed at exit.
std::atomic<Win32DisplayWatch*> theWatch{nullptr};

// Subclasses the window: the display messages reach every top-level window, and GLFW's
// own window procedure passes them by. The watch restores GLFW's procedure when it goes.
// A second window while one is watched stays unwatched (the placement check still sees
// its changes, a second later).
class Win32DisplayWatch final : public DisplayWatch {
 public:
  Win32DisplayWatch(HWND hwnd, std::function<void(DisplayEvent)> announce)
      : hwnd_(hwnd),
        announce_(std::move(announce)),
        taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
    Win32DisplayWatch* none = nullptr;
    if (!theWatch.compare_exchange_strong(none, this)) return;
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure)));
  }
  ~Win32DisplayWatch() override {
    // A window already gone has no procedure to restore.
    if (previous_ != nullptr) {
      (void)SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    }
    Win32DisplayWatch* self = this;
    (void)theWatch.compare_exchange_strong(self, nullptr);  // only when the watch is this one
  }
  Win32DisplayWatch(const Win32DisplayWatch&) = delete;
  Win32DisplayWatch& operator=(const Win32DisplayWatch&) = delete;

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32DisplayWatch* watch = theWatch.load();
    if (watch == nullptr || watch->hwnd_ != hwnd || watch->previous_ == nullptr)
      return DefWindowProcW(hwnd, message, wParam, lParam);
    watch->notice(message, wParam);
    return CallWindowProcW(watch->previous_, hwnd, message, wParam, lParam);
  }

  void notice(UINT message, WPARAM wParam) {
    if (message == WM_DISPLAYCHANGE || (message == WM_SETTINGCHANGE && wParam == SPI_SETWORKAREA)) {
      announce_(DisplayEvent::Changed);
    } else if (taskbarCreated_ != 0 && message == taskbarCreated_) {
      announce_(DisplayEvent::ShellRestarted);
    }
  }

  HWND hwnd_;
  std::function<void(DisplayEvent)> announce_;
  UINT taskbarCreated_;
  WNDPROC previous_ = nullptr;
};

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
    // The previous style comes back; a failure leaves a panel that takes clicks, no more.
    (void)SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style);
  }

  void ExitWhenTheDisplayIsLost() override {}

  std::unique_ptr<DisplayWatch> WatchDisplay(GLFWwindow* window,
                                             std::function<void(DisplayEvent)> announce) override {
    return std::make_unique<Win32DisplayWatch>(glfwGetWin32Window(window), std::move(announce));
  }

  void InsertAfter(uintptr_t window, intptr_t target) override {
    if (window == 0 || window == kNoWindow) return;
    HWND hwnd = reinterpret_cast<HWND>(window);
    if (target != kAboveForeground) {
      // Already the last window: moving it to the bottom would change nothing, and the
      // call costs a round of window messages every tick.
      if (target == kBottom && GetWindow(hwnd, GW_HWNDLAST) == hwnd) return;
      // A refused move is tried again at the keeper's next tick.
      (void)SetWindowPos(hwnd, reinterpret_cast<HWND>(target), 0, 0, 0, 0, kRestackOnly);
      return;
    }
    // Lift the window when it is not above the foreground window, or is it. A refused lift,
    // as a refused move, is tried again at the next tick.
    if (countUpwards(hwnd) >= countUpwards(GetForegroundWindow())) (void)BringWindowToTop(hwnd);
  }
};

}  // namespace

std::unique_ptr<WindowSystem> NewWindowSystem(GLFWwindow*) {
  return std::make_unique<Win32WindowSystem>();
}

}  // namespace exdraw::glfw::platform
