// X11 side of the display queries. One connection, opened on first use and kept for
// the life of the process, serves every call under a lock: the panel asks a few times
// a second, and a connection per call would be both slower and exposed to servers
// that drop a new connection as they reset (an X server resets when its last client leaves).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pkg/base/strings.h"
#include "pkg/sys/connect.h"
#include "pkg/windows/display.h"
#include "pkg/windows/display_linux.h"
#include "pkg/windows/display_platform.h"

namespace windows {

namespace {

constexpr int kDefaultDpi = 96;

struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

// The shared connection; callers hold the returned lock while they use it.
class Connection {
 public:
  // Never destroyed: the render thread and the placer may still query the display while
  // the process exits.
  static Connection& Get() {
    static Connection* instance = new Connection;
    return *instance;
  }

  // The display, or null when no connection could be opened; a later call tries to
  // open one again. A connection once opened is kept as it is: should the server go
  // away, Xlib's I/O error handler ends the process.
  Display* Lock(std::unique_lock<std::mutex>& lock) {
    lock = std::unique_lock<std::mutex>(mu_);
    if (display_ == nullptr) {
      (void)sys::RetryConnect([&] {
        display_ = XOpenDisplay(nullptr);
        return display_ != nullptr;
      });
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

namespace detail {

int XftDpi(const char* resources) {
  if (resources == nullptr) return 0;
  std::string_view rest(resources);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos ||
        base::TrimAsciiSpace(line.substr(0, colon)) != "Xft.dpi") {
      continue;
    }
    const std::string value(base::TrimAsciiSpace(line.substr(colon + 1)));
    char* parsed_end = nullptr;
    const double dpi = std::strtod(value.c_str(), &parsed_end);
    if (parsed_end == value.c_str() || *parsed_end != '\0' || !(dpi >= 1 && dpi <= 10000)) {
      return 0;
    }
    return static_cast<int>(dpi);
  }
  return 0;
}

Rect WorkAreaOf(Rect monitor, const long* workAreas, unsigned long count, long desktop) {
  if (workAreas == nullptr || desktop < 0) return monitor;
  const unsigned long at = static_cast<unsigned long>(desktop) * 4;
  if (count < 4 || at > count - 4) return monitor;
  const long x = workAreas[at], y = workAreas[at + 1];
  const long w = workAreas[at + 2], h = workAreas[at + 3];
  if (w <= 0 || h <= 0) return monitor;
  Rect area;
  area.Left = static_cast<int32_t>(std::max<long>(monitor.Left, x));
  area.Top = static_cast<int32_t>(std::max<long>(monitor.Top, y));
  area.Right = static_cast<int32_t>(std::min<long>(monitor.Right, x + w));
  area.Bottom = static_cast<int32_t>(std::min<long>(monitor.Bottom, y + h));
  if (area.Left >= area.Right || area.Top >= area.Bottom) return monitor;
  return area;
}

}  // namespace detail

namespace platform {
namespace {

class X11Display final : public DisplaySystem {
 public:
  int SystemDpi() override {
    std::unique_lock<std::mutex> lock;
    ::Display* display = Connection::Get().Lock(lock);
    if (display == nullptr) return kDefaultDpi;
    const int dpi = detail::XftDpi(resources(display).c_str());
    return dpi > 0 ? dpi : kDefaultDpi;
  }

  // Always the primary monitor.
  base::Result<MonitorInfo> MonitorOf(uintptr_t /*window*/) override {
    MonitorInfo info{};
    info.cbSize = sizeof(MonitorInfo);
    std::unique_lock<std::mutex> lock;
    ::Display* display = Connection::Get().Lock(lock);
    if (display == nullptr) return noConnection();
    info.Monitor = primaryMonitor(display);
    info.Flags = kMonitorInfoPrimary;

    unsigned long desktops = 0, areas = 0;
    auto current = rootCardinals(display, "_NET_CURRENT_DESKTOP", &desktops);
    auto workAreas = rootCardinals(display, "_NET_WORKAREA", &areas);
    const long desktop = desktops > 0 ? current.get()[0] : 0;
    info.WorkArea = detail::WorkAreaOf(info.Monitor, workAreas.get(), areas, desktop);
    return info;
  }

  base::Result<Rect> PrimaryScreen() override {
    std::unique_lock<std::mutex> lock;
    ::Display* display = Connection::Get().Lock(lock);
    if (display == nullptr) return noConnection();
    return primaryMonitor(display);
  }

 private:
  static base::Error noConnection() {
    return base::Error::New("cannot open the X display " +
                            base::EscapeControl(XDisplayName(nullptr)));
  }
};

}  // namespace

// Never destroyed, as the connection.
DisplaySystem& System() {
  static X11Display* system = new X11Display;
  return *system;
}

}  // namespace platform

}  // namespace windows
