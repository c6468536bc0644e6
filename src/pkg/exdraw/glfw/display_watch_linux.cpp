#include "pkg/exdraw/glfw/detail/display_watch_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "pkg/base/log.h"
#include "pkg/sys/connect.h"
#include "pkg/sys/fd_linux.h"

namespace exdraw::glfw::platform::detail {

namespace {

// Xlib calls this, on whichever thread noticed, when the connection is gone; it must
// not return. Only the first caller writes the line.
int onDisplayLost(Display* display) {
  // Process-wide, as Xlib's handler is; an atomic, nothing to destroy.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) {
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
    if (!display_ || wake_.get() < 0) return;
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    workArea_ = XInternAtom(d, "_NET_WORKAREA", False);
    XSelectInput(d, root, PropertyChangeMask);
    int errorBase = 0;
    if (XRRQueryExtension(d, &randrEvents_, &errorBase)) {
      XRRSelectInput(d, root, RRScreenChangeNotifyMask);
    } else {
      randrEvents_ = -1;
    }
    XFlush(d);
    thread_ = std::thread([this] { run(); });
  }

  ~X11DisplayWatch() override {
    if (thread_.joinable()) {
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
          announce_(DisplayEvent::Changed);
        } else if (randrEvents_ >= 0 && event.type == randrEvents_ + RRScreenChangeNotify) {
          XRRUpdateConfiguration(&event);
          announce_(DisplayEvent::Changed);
        }
      }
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

}  // namespace

std::unique_ptr<DisplayWatch> NewX11DisplayWatch(const std::string& name,
                                                 std::function<void(DisplayEvent)> announce) {
  return std::make_unique<X11DisplayWatch>(name, std::move(announce));
}

void ExitWhenX11DisplayIsLost() { XSetIOErrorHandler(onDisplayLost); }

}  // namespace exdraw::glfw::platform::detail
