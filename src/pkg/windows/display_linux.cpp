// X11 side of the display queries. One connection, opened on first use and kept for
// the life of the process, serves every call under a lock: the panel asks a few times
// a second, and a connection per call would be both slower and exposed to servers
// that reset a share of new connections during the handshake (Xvfb does).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pkg/windows/display.h"

namespace windows {

namespace {

constexpr int kDefaultDpi = 96;
constexpr int kConnectAttempts = 3;
constexpr auto kConnectPause = std::chrono::milliseconds(20);

struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

// The shared connection; callers hold the returned lock while they use it.
class Connection {
 public:
  static Connection& Get() {
    static Connection instance;
    return instance;
  }

  // The display, or null when the server cannot be reached; a later call tries again.
  Display* Lock(std::unique_lock<std::mutex>& lock) {
    lock = std::unique_lock<std::mutex>(mu_);
    for (int attempt = 0; display_ == nullptr && attempt < kConnectAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
      display_ = XOpenDisplay(nullptr);
    }
    return display_;
  }

 private:
  std::mutex mu_;
  Display* display_ = nullptr;  // never closed: it lives as long as the process
};

// A CARDINAL array property of the root window; empty when missing.
std::unique_ptr<long, XFreer> rootCardinals(Display* display, const char* name,
                                            unsigned long* count) {
  *count = 0;
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return nullptr;
  Atom type = None;
  int format = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_CARDINAL,
                         &type, &format, count, &after, &data) != Success) {
    return nullptr;
  }
  std::unique_ptr<long, XFreer> values(reinterpret_cast<long*>(data));
  if (type != XA_CARDINAL || format != 32) *count = 0;  // 32-bit items arrive as longs
  return values;
}

Rect primaryMonitor(Display* display) {
  const int screen = DefaultScreen(display);
  Rect whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 105) {
    return whole;
  }
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
      XRRGetMonitors(display, DefaultRootWindow(display), True, &count), &XRRFreeMonitors);
  if (!monitors || count <= 0) return whole;
  const XRRMonitorInfo* chosen = &monitors.get()[0];
  for (int i = 0; i < count; ++i) {
    if (monitors.get()[i].primary) chosen = &monitors.get()[i];
  }
  return Rect{chosen->x, chosen->y, chosen->x + chosen->width, chosen->y + chosen->height};
}

// The root window's RESOURCE_MANAGER text as it is now (Xlib's copy is from connect).
std::string resources(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 16,
                         False, XA_STRING, &type, &format, &count, &after, &data) != Success) {
    return {};
  }
  std::unique_ptr<unsigned char, XFreer> owned(data);
  if (type != XA_STRING || format != 8 || data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data), count);
}

}  // namespace

int GetSystemDPI() {
  std::unique_lock<std::mutex> lock;
  Display* display = Connection::Get().Lock(lock);
  if (display == nullptr) return kDefaultDpi;
  const int dpi = detail::XftDpi(resources(display).c_str());
  return dpi > 0 ? dpi : kDefaultDpi;
}

MonitorInfo GetMonitorInfo(uintptr_t /*window*/) {
  MonitorInfo info{};
  info.cbSize = sizeof(MonitorInfo);
  std::unique_lock<std::mutex> lock;
  Display* display = Connection::Get().Lock(lock);
  if (display == nullptr) return info;
  info.Monitor = primaryMonitor(display);
  info.Flags = kMonitorInfoPrimary;

  unsigned long desktops = 0, areas = 0;
  auto current = rootCardinals(display, "_NET_CURRENT_DESKTOP", &desktops);
  auto workAreas = rootCardinals(display, "_NET_WORKAREA", &areas);
  const long desktop = desktops > 0 ? current.get()[0] : 0;
  info.WorkArea = detail::WorkAreaOf(info.Monitor, workAreas.get(), areas, desktop);
  return info;
}

}  // namespace windows
