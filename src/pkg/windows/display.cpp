#include "pkg/windows/display.h"

#include "pkg/windows/display_platform.h"

namespace windows {

int GetSystemDPI() { return platform::System().SystemDpi(); }

MonitorInfo GetMonitorInfo(uintptr_t window) { return platform::System().MonitorOf(window); }

}  // namespace windows
