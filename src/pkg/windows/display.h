#pragma once

// What the panel needs to know about the display: how many dots per inch the system
// uses, and where the primary monitor and its work area lie. The answers come from
// the platform's DisplaySystem (display_platform.h).

#include <cstdint>

namespace windows {

// A screen rectangle with the layout of the Win32 RECT; Right and Bottom lie just
// outside it.
struct Rect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr uint32_t kMonitorInfoPrimary = 1;  // MONITORINFOF_PRIMARY

// The layout of the Win32 MONITORINFO (40 bytes).
struct MonitorInfo {
  uint32_t cbSize = sizeof(MonitorInfo);
  Rect Monitor;   // the whole monitor, in virtual-screen coordinates
  Rect WorkArea;  // the part that task bars and docked tool bars leave free
  uint32_t Flags = 0;
};
static_assert(sizeof(MonitorInfo) == 40);

// Dots per inch; 96 means 100 %. Windows: the primary monitor's effective DPI when
// GetDpiForMonitor exists (0 when that call fails), else the screen's LOGPIXELSX
// (96 when the screen device context cannot be had). The answer depends on the
// process's DPI awareness at the moment of the call: ask before GLFW is initialised.
// Linux: Xft.dpi, else 96.
int GetSystemDPI();

// The monitor of the given window; window 0 means the primary monitor. A failed query
// leaves the rectangles and flags zero. Linux always answers for the primary monitor.
// Safe to call from several threads at once.
MonitorInfo GetMonitorInfo(uintptr_t window);

}  // namespace windows
