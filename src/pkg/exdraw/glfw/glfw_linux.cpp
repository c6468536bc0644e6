// X11 side of the host: the window's click-through shape and task-bar states, and its
// place in the stacking order. The EWMH requests go through the keeper's own XCB
// connection (detail/xcb_client_linux.h); the display's watch and loss are in
// display_watch_linux.cpp.

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <memory>
#include <string>
#include <utility>

#include "pkg/exdraw/glfw/detail/display_watch_linux.h"
#include "pkg/exdraw/glfw/detail/xcb_client_linux.h"
#include "pkg/exdraw/glfw/glfw.h"
#include "pkg/exdraw/glfw/glfw_platform.h"

namespace exdraw::glfw::platform {

namespace {

using detail::XcbClient;

// Asks Xlib for the name under which GLFW's display was opened, so that another connection can
// reach the same X server; the window itself plays no part.
std::string displayName(GLFWwindow*) {
  Display* display = glfwGetX11Display();
  return display != nullptr ? DisplayString(display) : "";
}

// Works over two connections: the input shape goes through GLFW's Xlib one, states and stacking
// through client_. No lock guards client_ or the atoms: the host calls MousePassthrough before it
// starts the keeper thread, whose ticks then call InsertAfter.
class X11WindowSystem final : public WindowSystem {
 public:
  explicit X11WindowSystem(std::string display) : display_(std::move(display)) {}

  uintptr_t NativeHandle(GLFWwindow* window) override { return glfwGetX11Window(window); }

  void MousePassthrough(GLFWwindow* window) override {
    Display* display = glfwGetX11Display();
    const Window x11Window = glfwGetX11Window(window);
    // An empty input region: pointer events go to whatever lies below.
    XShapeCombineRectangles(display, x11Window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Waits until the server has handled the shape request; X keeps requests in order only within
    // one connection, and the next ones travel on another.
    XSync(display, False);
    keepOffTaskbar(x11Window);
  }

  void ExitWhenTheDisplayIsLost() override { detail::ExitWhenX11DisplayIsLost(); }

  std::unique_ptr<DisplayWatch> WatchDisplay(GLFWwindow*,
                                             std::function<void(DisplayEvent)> announce) override {
    return detail::NewX11DisplayWatch(display_, std::move(announce));
  }

  void InsertAfter(uintptr_t window, intptr_t target) override {
    // Zero means no window yet, kNoWindow one already torn down. A failed connection skips just
    // this call; the next tick tries again.
    if (window == 0 || window == kNoWindow || !connected()) return;
    const auto w = static_cast<xcb_window_t>(window);
    switch (target) {
      case kTop:
        client_->ensureState(w, below_, false);
        client_->stack(w, XCB_STACK_MODE_ABOVE);
        break;
      case kBottom:
        // The opposite state goes first, so that the window is not asked to be above and below at
        // once.
        client_->ensureState(w, above_, false);
        client_->ensureState(w, below_, true);
        client_->stack(w, XCB_STACK_MODE_BELOW);
        break;
      case kTopmost:
        client_->ensureState(w, below_, false);
        client_->ensureState(w, above_, true);
        client_->stack(w, XCB_STACK_MODE_ABOVE);
        break;
      case kNoTopmost:
        client_->ensureState(w, above_, false);
        client_->stack(w, XCB_STACK_MODE_ABOVE);
        break;
      case kAboveForeground:
        client_->liftAboveActive(w);
        break;
      default:
        // Any value but the five modes is taken as an X11 window id: 0x2400007, say, puts w
        // directly below that window.
        client_->stackBelow(w, static_cast<xcb_window_t>(target));
        break;
    }
    client_->flush();
  }

 private:
  void keepOffTaskbar(xcb_window_t window) {
    if (!connected()) return;
    client_->ensureState(window, client_->atom("_NET_WM_STATE_SKIP_TASKBAR"), true);
    client_->ensureState(window, client_->atom("_NET_WM_STATE_SKIP_PAGER"), true);
    client_->flush();
  }

  // Connects on first use, and again after the connection broke.
  bool connected() {
    if (client_ && client_->ok()) return true;
    // A client that failed to connect stays here with ok() false, so the next call replaces it.
    client_ = std::make_unique<XcbClient>(display_);
    if (!client_->ok()) return false;
    // The server assigns atom numbers, so they are looked up anew for each connection.
    below_ = client_->atom("_NET_WM_STATE_BELOW");
    above_ = client_->atom("_NET_WM_STATE_ABOVE");
    return true;
  }

  std::string display_;
  std::unique_ptr<XcbClient> client_;
  // XCB_NONE until connected() first succeeds; InsertAfter reads them only after that check.
  xcb_atom_t below_ = XCB_NONE;
  xcb_atom_t above_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<WindowSystem> NewWindowSystem(GLFWwindow* window) {
  return std::make_unique<X11WindowSystem>(displayName(window));
}

}  // namespace exdraw::glfw::platform
