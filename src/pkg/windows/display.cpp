/*
 * Forwards both queries to the platform's DisplaySystem; a failed monitor query becomes a default
 * MonitorInfo, its cause dropped.
 */
#include "pkg/windows/display.h"

#include "pkg/windows/display_platform.h"

namespace windows {

int GetSystemDPI() { return platform::System().SystemDpi(); }

MonitorInfo GetMonitorInfo(uintptr_t window) {
  base::Result<MonitorInfo> info = platform::System().MonitorOf(window);
  return info.ok() ? info.value : MonitorInfo{};
}

}  // namespace windows
