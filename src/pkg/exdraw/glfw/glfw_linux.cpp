// X11 side of the host. Window-manager hints go through EWMH: a client message to the
// root window when a window manager runs, otherwise the property is edited directly.
// The keeper uses its own XCB connection: XCB reports a failed request (a window that
// has just gone, say) as an event that is dropped, where Xlib's default handler would
// end the process.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pkg/base/log.h"
#include "pkg/exdraw/glfw/glfw.h"
#include "pkg/exdraw/glfw/glfw_platform.h"
#include "pkg/sys/connect.h"
#include "pkg/sys/fd_linux.h"

namespace exdraw::glfw::platform {

namespace {

// XCB hands out replies as malloc'ed memory that the caller must free, hence free() and not
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Null when the request failed or the connection broke, so a holder is tested before it is read.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr uint32_t kStateRemove = 0;  // _NET_WM_STATE_REMOVE
constexpr uint32_t kStateAdd = 1;     // _NET_WM_STATE_ADD
constexpr uint32_t kSourceApplication = 1;

// One XCB connection and the atoms the host uses.
class XcbClient {
 public:
  // A failure is not thrown: root_ then stays XCB_NONE, and ok() tells the owner that this client
  // is of no use.
  explicit XcbClient(const std::string& display) {
    int screen = 0;
    const bool connected = sys::RetryConnect([&] {
      if (conn_ != nullptr) xcb_disconnect(conn_);  // a failed connection is freed too
      conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
      return !xcb_connection_has_error(conn_);
    });
    if (!connected) return;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // xcb_connect stores the screen number named by the display. For ":0.1" it is 1, so the loop
    // steps once and root_ becomes the second screen's root.
    for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
    if (roots.rem == 0) return;
    root_ = roots.data->root;
    netWmState_ = atom("_NET_WM_STATE");
    netActiveWindow_ = atom("_NET_ACTIVE_WINDOW");
    netSupportingWmCheck_ = atom("_NET_SUPPORTING_WM_CHECK");
  }
  ~XcbClient() { xcb_disconnect(conn_); }
  XcbClient(const XcbClient&) = delete;
  XcbClient& operator=(const XcbClient&) = delete;

  bool ok() const { return root_ != XCB_NONE && !xcb_connection_has_error(conn_); }

  // The 0 means the server creates an unknown name rather than refusing it, so XCB_NONE comes back
  // just when the request itself failed. Each call waits for a round trip.
  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
  }

  // Adds or removes one _NET_WM_STATE atom, unless the window already agrees.
  void ensureState(xcb_window_t window, xcb_atom_t state, bool present) {
    // The keeper repeats its request every second. Reading the current states first costs a round
    // trip, but spares the window manager a message on each tick when nothing has changed.
    std::vector<xcb_atom_t> states = windowStates(window);
    const bool has = std::find(states.begin(), states.end(), state) != states.end();
    if (has == present) return;
    if (windowManagerRuns()) {
      // The braces zero the whole event. data32[2], the optional second state of the message,
      // stays 0 and so names no further atom.
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      event.type = netWmState_;
      event.data.data32[0] = present ? kStateAdd : kStateRemove;
      event.data.data32[1] = state;
      event.data.data32[3] = kSourceApplication;
      // The event is addressed to the root with the two substructure masks because a window
      // manager selects those on the root; that is how the message reaches it.
      xcb_send_event(conn_, 0, root_,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    } else {
      // The property is replaced as a whole, so the list just read is the base and unrelated
      // states survive: removing BELOW from {SKIP_TASKBAR, BELOW} writes {SKIP_TASKBAR}.
      if (present) {
        states.push_back(state);
      } else {
        states.erase(std::remove(states.begin(), states.end(), state), states.end());
      }
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, netWmState_, XCB_ATOM_ATOM, 32,
                          static_cast<uint32_t>(states.size()), states.data());
    }
  }

  void stack(xcb_window_t window, uint32_t mode) {
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
  }

  void stackBelow(xcb_window_t window, xcb_window_t sibling) {
    // The values must follow the order of their mask bits, lowest first: the sibling, then the
    // stack mode.
    const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
  }

  // Raises the window unless it stands above the active window.
  void liftAboveActive(xcb_window_t window) {
    const std::vector<xcb_window_t> order = children(root_);  // bottom to top
    // Index of the window's top-level ancestor in the root's stacking order, or -1 if it is not
    // there. Ancestors are compared because a window manager may have put either window inside a
    // frame, and only root children appear in `order`.
    const auto position = [&](xcb_window_t w) -> long {
      const xcb_window_t top = topLevel(w);
      const auto found = std::find(order.begin(), order.end(), top);
      return found == order.end() ? -1 : found - order.begin();
    };
    const long own = position(window);
    if (own < 0) return;
    const xcb_window_t active = activeWindow();
    const long foreground = active == XCB_NONE ? -1 : position(active);
    // With own at 2 and foreground at 4 the window is raised; with own at 4 and foreground at 2 it
    // is left alone. Equal positions mean that the window, or its frame, is itself the active one,
    // and that raises it too. An active window that is unknown or cannot be found counts as a
    // reason to raise.
    if (foreground < 0 || own <= foreground) stack(window, XCB_STACK_MODE_ABOVE);
  }

  // Sends what is queued, waits until the server has handled it (so that other
  // clients see the result), and drops the errors of those requests.
  void flush() {
    // The focus itself is of no interest. The server handles one connection's requests in order,
    // so this reply proves that the earlier ones are done and that their errors have arrived for
    // the loop below to discard.
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) std::free(event);
  }

 private:
  // Reads a list of 32-bit values, at most 1024 of them (4096 bytes). An absent property, another
  // type or format, and a failed request all give an empty list.
  std::vector<uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, name, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes make two values. They are copied because the reply is freed
    // on return.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
  }

  std::vector<xcb_atom_t> windowStates(xcb_window_t window) {
    return property(window, netWmState_, XCB_ATOM_ATOM);
  }

  // The presence of this root property, which EWMH asks a window manager to set, counts as a
  // running window manager; the window it names is not looked up.
  bool windowManagerRuns() {
    return !property(root_, netSupportingWmCheck_, XCB_ATOM_WINDOW).empty();
  }

  // A window manager may also store 0 here when nothing is active. That equals XCB_NONE, so
  // callers see one value for both "none" and "unknown".
  xcb_window_t activeWindow() {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, netActiveWindow_, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW ||
        xcb_get_property_value_length(reply.get()) < 4) {
      return XCB_NONE;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  }

  std::vector<xcb_window_t> children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.get()));
  }

  // The root's child that holds the window (a window manager's frame, or the window).
  xcb_window_t topLevel(xcb_window_t window) {
    // Climbs one parent per round trip. For a window inside a frame, the first pass moves to the
    // frame and the second finds the root as parent and returns the frame. The bound ends the
    // climb if the tree keeps changing between queries.
    for (int depth = 0; depth < 64; ++depth) {
      Reply<xcb_query_tree_reply_t> reply(
          xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
      if (!reply) return XCB_NONE;
      if (reply->parent == root_ || reply->parent == XCB_NONE) return window;
      window = reply->parent;
    }
    return XCB_NONE;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t netWmState_ = XCB_NONE;
  xcb_atom_t netActiveWindow_ = XCB_NONE;
  xcb_atom_t netSupportingWmCheck_ = XCB_NONE;
};

// Gives the name of the server GLFW is connected to, so that the host's further connections reach
// the same one. An empty name makes them use the default display.
std::string displayName(GLFWwindow*) {
  Display* display = glfwGetX11Display();
  return display != nullptr ? DisplayString(display) : "";
}

// Xlib calls this, on whichever thread noticed, when the connection is gone; it must
// not return. Only the first caller writes the line.
int onDisplayLost(Display* display) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) {
    // A later caller may not return either, so it is parked here while the first one logs and ends
    // the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  logging::Fatalf("lost the connection to the X server %s", DisplayString(display));
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Root-window events on a connection of the watch's own: GLFW's connection drops
// events of windows it did not create. The thread sleeps in poll() on the connection
// and on an eventfd that the destructor signals.
class X11DisplayWatch final : public DisplayWatch {
 public:
  X11DisplayWatch(const std::string& name, std::function<void(DisplayEvent)> announce)
      : announce_(std::move(announce)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    (void)sys::RetryConnect([&] {
      display_.reset(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
      return display_ != nullptr;
    });
    // Without a display or an eventfd no thread starts: the watch exists but announces nothing,
    // and its destructor has nothing to join.
    if (!display_ || wake_.get() < 0) return;
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    workArea_ = XInternAtom(d, "_NET_WORKAREA", False);
    // Event selections are kept per client, so this one does not disturb what others selected on
    // the root.
    XSelectInput(d, root, PropertyChangeMask);
    int errorBase = 0;
    // The server assigns RandR's event numbers at run time. run() therefore compares against this
    // base plus RRScreenChangeNotify.
    if (XRRQueryExtension(d, &randrEvents_, &errorBase)) {
      XRRSelectInput(d, root, RRScreenChangeNotifyMask);
    } else {
      // Marks RandR as absent; run() then reacts to work-area changes alone.
      randrEvents_ = -1;
    }
    XFlush(d);
    // Started last, because run() reads the members set above without a lock. From here on the
    // display belongs to the thread until it is joined.
    thread_ = std::thread([this] { run(); });
  }

  ~X11DisplayWatch() override {
    // The join comes before the members are destroyed, since the thread uses the callback, the
    // eventfd and the display. It also keeps the promise that no announcement follows the watch's
    // end.
    if (thread_.joinable()) {
      // An eventfd takes writes of exactly eight bytes. Nothing reads the value back, so the
      // descriptor stays readable and the wake-up cannot be missed, even if the thread is not yet
      // in poll().
      const uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
      thread_.join();
    }
  }

 private:
  void run() {
    Display* d = display_.get();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      // Events already read into Xlib's queue do not show on the socket.
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == workArea_) {
          // Runs on this thread, not the render thread, so the callback must be fit for that; the
          // host's displayEvent touches atomics and the keeper's stop signal.
          announce_(DisplayEvent::Changed);
        } else if (randrEvents_ >= 0 && event.type == randrEvents_ + RRScreenChangeNotify) {
          // Refreshes the screen size that Xlib caches for this connection.
          XRRUpdateConfiguration(&event);
          announce_(DisplayEvent::Changed);
        }
      }
      // The wait has no timeout. A signal (EINTR) just leads to another round; other errors end
      // the watching.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }

  std::function<void(DisplayEvent)> announce_;
  sys::UniqueFd wake_;
  std::unique_ptr<Display, DisplayCloser> display_;
  Atom workArea_ = None;
  int randrEvents_ = -1;
  std::thread thread_;
};

// Uses two connections: GLFW's Xlib one for the input shape, and client_ for states and stacking.
// client_ has no lock: the render thread uses it in MousePassthrough before the keeper starts, and
// afterwards it is the keeper's alone.
class X11WindowSystem final : public WindowSystem {
 public:
  explicit X11WindowSystem(std::string display) : display_(std::move(display)) {}

  uintptr_t NativeHandle(GLFWwindow* window) override { return glfwGetX11Window(window); }

  void MousePassthrough(GLFWwindow* window) override {
    Display* display = glfwGetX11Display();
    const Window x11Window = glfwGetX11Window(window);
    // An empty input region: pointer events go to whatever lies below.
    XShapeCombineRectangles(display, x11Window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // The next call names this window on another connection, and the server keeps no order between
    // connections. Waiting here makes sure that it has already created the window.
    XSync(display, False);
    keepOffTaskbar(x11Window);
  }

  // The handler is process-wide, so it covers both GLFW's connection and the watch's. XCB
  // connections do not go through it; connected() replaces those when they break.
  void ExitWhenTheDisplayIsLost() override { XSetIOErrorHandler(onDisplayLost); }

  std::unique_ptr<DisplayWatch> WatchDisplay(GLFWwindow*,
                                             std::function<void(DisplayEvent)> announce) override {
    return std::make_unique<X11DisplayWatch>(display_, std::move(announce));
  }

  // Called again on each keeper tick, so a call with no window yet, none any more or no connection
  // simply does nothing, and a later tick tries again.
  void InsertAfter(uintptr_t window, intptr_t target) override {
    if (window == 0 || window == kNoWindow || !connected()) return;
    const auto w = static_cast<xcb_window_t>(window);
    switch (target) {
      case kTop:
        // An opposing state is removed before the restack, because a window manager that still
        // holds the window below others could undo the raise.
        client_->ensureState(w, below_, false);
        client_->stack(w, XCB_STACK_MODE_ABOVE);
        break;
      case kBottom:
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
        // Not one of the named targets, so the value is the id of the window to stand directly
        // below.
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
    // Atoms belong to a server's run, so a new connection, perhaps to a restarted server, looks
    // them up afresh. On failure the broken client stays in place and the next call tries again.
    client_ = std::make_unique<XcbClient>(display_);
    if (!client_->ok()) return false;
    below_ = client_->atom("_NET_WM_STATE_BELOW");
    above_ = client_->atom("_NET_WM_STATE_ABOVE");
    return true;
  }

  std::string display_;
  std::unique_ptr<XcbClient> client_;
  xcb_atom_t below_ = XCB_NONE;
  xcb_atom_t above_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<WindowSystem> NewWindowSystem(GLFWwindow* window) {
  return std::make_unique<X11WindowSystem>(displayName(window));
}

}  // namespace exdraw::glfw::platform
