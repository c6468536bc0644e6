#pragma once

// What the panel needs to know about the display: how many dots per inch the system
// uses, and where the primary monitor and its work area lie.
//
// On Windows the procedures are bound late, from the system directory only, so the
// program starts where one is missing (GetDpiForMonitor came with Windows 8.1).
// On Linux the same answers come from X11: the DPI from the Xft.dpi resource and the
// primary monitor from RandR, its work area narrowed by the EWMH _NET_WORKAREA.

#include <cstdint>

#include "pkg/base/result.h"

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

#ifdef _WIN32
// The device context of a window (0: the whole screen), or "GetDC failed: <system text>".
base::Result<uintptr_t> GetDC(uintptr_t window);
// Releases a context that GetDC returned for window 0.
void ReleaseDC(uintptr_t dc);
#endif

namespace detail {

// The calls the DPI decision makes, so that tests can stand in for the system.
class DpiSystem {
 public:
  virtual ~DpiSystem() = default;
  // Whether GetDpiForMonitor can be called; resolving it is all this does.
  virtual bool HasDpiForMonitor() = 0;
  virtual base::Result<uintptr_t> ScreenDC() = 0;
  virtual int LogPixelsX(uintptr_t dc) = 0;
  virtual void ReleaseScreenDC(uintptr_t dc) = 0;
  virtual uintptr_t PrimaryMonitor() = 0;
  // The effective horizontal DPI; 0 when the call fails.
  virtual unsigned EffectiveDpiX(uintptr_t monitor) = 0;
};

int SystemDpi(DpiSystem& system);

// The X11 side, kept free of X so that it can be tested with plain values.
// The value of "Xft.dpi" in a resource-manager string; 0 when absent or unusable.
int XftDpi(const char* resources);
// The monitor narrowed to the current desktop's _NET_WORKAREA entry (x, y, w, h per
// desktop); the monitor itself when there is no usable entry or they do not overlap.
Rect WorkAreaOf(Rect monitor, const long* workAreas, unsigned long count, long desktop);

}  // namespace detail
}  // namespace windows
