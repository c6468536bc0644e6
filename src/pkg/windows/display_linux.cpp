// X11 side of the display queries. Each call opens its own short connection, so the
// queries share nothing with each other or with the window host's connection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "pkg/windows/display.h"

namespace windows {

namespace {

constexpr int kDefaultDpi = 96;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

// Opening a connection is the only Xlib state these calls touch; XInitThreads must
// come first for connections opened from several threads.
DisplayPtr openDisplay() {
  static const bool threads = XInitThreads() != 0;
  (void)threads;
  return DisplayPtr(XOpenDisplay(nullptr));
}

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

}  // namespace

int GetSystemDPI() {
  DisplayPtr display = openDisplay();
  if (!display) return kDefaultDpi;
  const int dpi = detail::XftDpi(XResourceManagerString(display.get()));
  return dpi > 0 ? dpi : kDefaultDpi;
}

MonitorInfo GetMonitorInfo(uintptr_t /*window*/) {
  MonitorInfo info{};
  info.cbSize = sizeof(MonitorInfo);
  DisplayPtr display = openDisplay();
  if (!display) return info;
  info.Monitor = primaryMonitor(display.get());
  info.Flags = kMonitorInfoPrimary;

  unsigned long desktops = 0, areas = 0;
  auto current = rootCardinals(display.get(), "_NET_CURRENT_DESKTOP", &desktops);
  auto workAreas = rootCardinals(display.get(), "_NET_WORKAREA", &areas);
  const long desktop = desktops > 0 ? current.get()[0] : 0;
  info.WorkArea = detail::WorkAreaOf(info.Monitor, workAreas.get(), areas, desktop);
  return info;
}

}  // namespace windows
