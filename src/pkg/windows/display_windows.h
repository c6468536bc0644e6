#pragma once

// Pieces of the Win32 display side that the Windows tests reach directly.

#include <cstdint>

#include "pkg/base/result.h"

namespace windows {

// The device context of a window (0: the whole screen), or an error of sys::OsError,
// "GetDC failed: <system text> (<code>)".
base::Result<uintptr_t> GetDC(uintptr_t window);
// Releases a context that GetDC returned for window 0.
void ReleaseDC(uintptr_t dc);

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

}  // namespace detail
}  // namespace windows
