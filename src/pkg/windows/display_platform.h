#pragma once

// The display contract, implemented once per platform. Windows (display_windows.cpp):
// procedures bound late, from the system directory only, so the program starts where
// one is missing (GetDpiForMonitor came with Windows 8.1). Linux (display_linux.cpp):
// X11, the DPI from the Xft.dpi resource and the primary monitor from RandR, its work
// area narrowed by the EWMH _NET_WORKAREA.

#include <cstdint>

#include "pkg/base/result.h"
#include "pkg/windows/display.h"

namespace windows::platform {

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  // As GetSystemDPI and GetMonitorInfo describe, a failed monitor query with its
  // cause. Safe to call from several threads.
  virtual int SystemDpi() = 0;
  virtual base::Result<MonitorInfo> MonitorOf(uintptr_t window) = 0;
  // The primary monitor's whole rectangle through a query of its own, for when
  // MonitorOf fails: Windows, the screen's metrics; X11, RandR's primary monitor.
  virtual base::Result<Rect> PrimaryScreen() = 0;
};

// This platform's display system, for the life of the process.
DisplaySystem& System();

}  // namespace windows::platform
