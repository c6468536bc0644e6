// Win32 side of the display queries: procedures bound on first use, from libraries
// loaded out of the system directory only.

#include <windows.h>
// <windows.h> maps GetMonitorInfo to GetMonitorInfoW; ours is a different function.
#undef GetMonitorInfo

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "pkg/base/log.h"
#include "pkg/sys/os_error.h"
#include "pkg/windows/display.h"
#include "pkg/windows/display_platform.h"
#include "pkg/windows/display_windows.h"

namespace windows {

namespace {

static_assert(offsetof(MonitorInfo, Monitor) == offsetof(MONITORINFO, rcMonitor));
static_assert(offsetof(MonitorInfo, WorkArea) == offsetof(MONITORINFO, rcWork));
static_assert(offsetof(MonitorInfo, Flags) == offsetof(MONITORINFO, dwFlags));

constexpr int kDefaultDpi = 96;
constexpr int kLogPixelsX = 88;                // LOGPIXELSX
constexpr DWORD kMonitorDefaultToPrimary = 1;  // MONITOR_DEFAULTTOPRIMARY
constexpr int kEffectiveDpi = 0;               // MDT_EFFECTIVE_DPI

// A library loaded from the system directory on first use and never unloaded.
class LazyDll {
 public:
  explicit LazyDll(const char* name) : name_(name) {}

  // Loads once; a failure is remembered and reported again, not retried.
  base::Error Load() {
    if (loaded_.load(std::memory_order_acquire)) return {};
    std::lock_guard<std::mutex> lock(mu_);
    if (!tried_) {
      tried_ = true;
      const std::string narrow(name_);
      const std::wstring wide(narrow.begin(), narrow.end());  // library names are ASCII
      module_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (module_ == nullptr) {
        error_ = sys::LastOsError("failed to load " + narrow);
      } else {
        loaded_.store(true, std::memory_order_release);
      }
    }
    return error_;
  }
  HMODULE module() const { return module_; }  // valid once Load() succeeded
  const char* name() const { return name_; }

 private:
  const char* name_;
  std::mutex mu_;
  bool tried_ = false;
  HMODULE module_ = nullptr;
  base::Error error_;
  std::atomic<bool> loaded_{false};
};

// A procedure resolved once under a lock; later uses read the published address
// without locking.
class LazyProc {
 public:
  LazyProc(LazyDll& dll, const char* name) : dll_(dll), name_(name) {}

  base::Error Find() {
    if (address_.load(std::memory_order_acquire) != nullptr) return {};
    std::lock_guard<std::mutex> lock(mu_);
    if (!tried_) {
      tried_ = true;
      error_ = resolve();
    }
    return error_;
  }

  // The procedure as a typed pointer. Procedures that every supported Windows has are
  // not tested before use: a missing one is fatal.
  template <class Fn>
  Fn* As() {
    if (base::Error err = Find()) {
      logging::Fatalf("failed to find %s procedure in %s: %s", name_, dll_.name(),
                      err.message().c_str());
    }
    return reinterpret_cast<Fn*>(address_.load(std::memory_order_acquire));
  }

 private:
  base::Error resolve() {
    if (base::Error err = dll_.Load()) return err;
    FARPROC proc = GetProcAddress(dll_.module(), name_);
    if (proc == nullptr) return sys::LastOsError("GetProcAddress");
    address_.store(reinterpret_cast<void*>(proc), std::memory_order_release);
    return {};
  }

  LazyDll& dll_;
  const char* name_;
  std::mutex mu_;
  bool tried_ = false;
  base::Error error_;
  std::atomic<void*> address_{nullptr};
};

// Only the procedures the queries call are declared.
struct Table {
  LazyDll user32{"user32.dll"};
  LazyDll shcore{"shcore"};
  LazyDll gdi32{"gdi32"};
  LazyProc getDC{user32, "GetDC"};
  LazyProc releaseDC{user32, "ReleaseDC"};
  LazyProc monitorFromPoint{user32, "MonitorFromPoint"};
  LazyProc monitorFromWindow{user32, "MonitorFromWindow"};
  LazyProc getMonitorInfoW{user32, "GetMonitorInfoW"};
  LazyProc getSystemMetrics{user32, "GetSystemMetrics"};
  LazyProc getDeviceCaps{gdi32, "GetDeviceCaps"};
  LazyProc getDpiForMonitor{shcore, "GetDpiForMonitor"};
};

// Process-wide, as the libraries it binds are; never destroyed: the render thread and
// the placer may still query the display while the process exits.
Table& table() {
  static Table* instance = new Table;
  return *instance;
}

using GetDpiForMonitorFn = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);

int getDeviceCaps(uintptr_t dc, int index) {
  return table().getDeviceCaps.As<decltype(::GetDeviceCaps)>()(reinterpret_cast<HDC>(dc), index);
}

HMONITOR monitorFromPoint(POINT point, DWORD flags) {
  return table().monitorFromPoint.As<decltype(::MonitorFromPoint)>()(point, flags);
}

unsigned getDpiForMonitor(HMONITOR monitor, int kind) {
  UINT x = 0, y = 0;
  // The result code is not examined: on failure x stays 0.
  (void)table().getDpiForMonitor.As<GetDpiForMonitorFn>()(monitor, kind, &x, &y);
  return x;
}

// Releases the screen device context on every way out of the GDI branch.
class ScreenDCGuard {
 public:
  ScreenDCGuard(detail::DpiSystem& system, uintptr_t dc) : system_(system), dc_(dc) {}
  ~ScreenDCGuard() { system_.ReleaseScreenDC(dc_); }
  ScreenDCGuard(const ScreenDCGuard&) = delete;
  ScreenDCGuard& operator=(const ScreenDCGuard&) = delete;

 private:
  detail::DpiSystem& system_;
  uintptr_t dc_;
};

class Win32Dpi final : public detail::DpiSystem {
 public:
  bool HasDpiForMonitor() override { return table().getDpiForMonitor.Find().ok(); }
  base::Result<uintptr_t> ScreenDC() override { return GetDC(0); }
  int LogPixelsX(uintptr_t dc) override { return getDeviceCaps(dc, kLogPixelsX); }
  void ReleaseScreenDC(uintptr_t dc) override { ReleaseDC(dc); }
  uintptr_t PrimaryMonitor() override {
    return reinterpret_cast<uintptr_t>(monitorFromPoint(POINT{0, 0}, kMonitorDefaultToPrimary));
  }
  unsigned EffectiveDpiX(uintptr_t monitor) override {
    return getDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), kEffectiveDpi);
  }
};

}  // namespace

base::Result<uintptr_t> GetDC(uintptr_t window) {
  HDC dc = table().getDC.As<decltype(::GetDC)>()(reinterpret_cast<HWND>(window));
  if (dc == nullptr) return sys::LastOsError("GetDC failed");
  return reinterpret_cast<uintptr_t>(dc);
}

void ReleaseDC(uintptr_t dc) {
  // 0 only for a DC that is not ours to release; nothing to do about it.
  (void)table().releaseDC.As<decltype(::ReleaseDC)>()(nullptr, reinterpret_cast<HDC>(dc));
}

namespace detail {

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

}  // namespace detail

namespace platform {
namespace {

class Win32Display final : public DisplaySystem {
 public:
  int SystemDpi() override {
    Win32Dpi system;
    return detail::SystemDpi(system);
  }

  base::Result<MonitorInfo> MonitorOf(uintptr_t window) override {
    MonitorInfo info{};
    info.cbSize = sizeof(MonitorInfo);
    HMONITOR monitor = table().monitorFromWindow.As<decltype(::MonitorFromWindow)>()(
        reinterpret_cast<HWND>(window), kMonitorDefaultToPrimary);
    if (monitor == nullptr) return base::Error::New("MonitorFromWindow found no monitor");
    if (!table().getMonitorInfoW.As<decltype(::GetMonitorInfoW)>()(
            monitor, reinterpret_cast<MONITORINFO*>(&info))) {
      return sys::LastOsError("GetMonitorInfo");
    }
    return info;
  }

  // The primary monitor's top-left corner is the origin of the virtual screen.
  base::Result<Rect> PrimaryScreen() override {
    const auto metric = table().getSystemMetrics.As<decltype(::GetSystemMetrics)>();
    const int width = metric(SM_CXSCREEN), height = metric(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return base::Error::New("GetSystemMetrics gave no screen size");
    return Rect{0, 0, width, height};
  }
};

}  // namespace

// Never destroyed, for the same reason as the table.
DisplaySystem& System() {
  static Win32Display* system = new Win32Display;
  return *system;
}

}  // namespace platform

}  // namespace windows
