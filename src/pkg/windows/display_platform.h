#pragma once

// The display contract, implemented once per platform. Windows (display_windows.cpp):
// procedures bound late, from the system directory only, so the program starts where
// one is missing (GetDpiForMonitor came with Windows 8.1). Linux (display_linux.cpp):
// X11, the DPI from the Xft.dpi resource and the primary monitor from RandR, its work
// area narrowed by the EWMH _NET_WORKAREA.

#include <cstdint>

#include "pkg/windows/display.h"

namespace windows::platform {

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  // As GetSystemDPI and GetMonitorInfo describe. Safe to call from several threads.
  virtual int SystemDpi() = 0;
  virtual MonitorInfo MonitorOf(uintptr_t window) = 0;
};

// This platform's display system, for the life of the process.
DisplaySystem& System();

}  // namespace windows::platform
