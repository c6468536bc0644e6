#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pkg/windows/display.h"

namespace windows::detail {

namespace {

constexpr int kDefaultDpi = 96;

// Releases the screen device context on every way out of the GDI branch.
class ScreenDCGuard {
 public:
  ScreenDCGuard(DpiSystem& system, uintptr_t dc) : system_(system), dc_(dc) {}
  ~ScreenDCGuard() { system_.ReleaseScreenDC(dc_); }
  ScreenDCGuard(const ScreenDCGuard&) = delete;
  ScreenDCGuard& operator=(const ScreenDCGuard&) = delete;

 private:
  DpiSystem& system_;
  uintptr_t dc_;
};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

int SystemDpi(DpiSystem& system) {
  if (!system.HasDpiForMonitor()) {
    auto dc = system.ScreenDC();
    if (!dc.ok()) return kDefaultDpi;
    ScreenDCGuard release(system, dc.value);
    return system.LogPixelsX(dc.value);
  }
  // A failed call leaves the DPI at 0; the widget treats a scale of 0 as 1.
  return static_cast<int>(system.EffectiveDpiX(system.PrimaryMonitor()));
}

int XftDpi(const char* resources) {
  if (resources == nullptr) return 0;
  std::string_view rest(resources);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string value(trim(line.substr(colon + 1)));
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

}  // namespace windows::detail
