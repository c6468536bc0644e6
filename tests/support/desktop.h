#pragma once

// The desktop as a test sees it from outside the program under test: where the window
// system has put a window, how windows are stacked, what it announces and what another
// program can do to a window. desktop_windows.cpp and desktop_linux.cpp implement it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace desktop_test {

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
  }
};

// The window's content area as the window system sees it, in screen coordinates.
Geometry SystemGeometry(uintptr_t window);

// Another program's move and resize. The window has no frame, so its outer rectangle
// is its content area.
void MoveFromOutside(uintptr_t window, Geometry g);

// What a window manager or another program sends to close a window.
void RequestClose(uintptr_t window);

// Waits without blocking the window messages of the test's own windows, which other
// threads may send to while they restack.
void Pause(std::chrono::milliseconds duration);

// Polls for a state that the program under test reaches within a few frames or keeper
// ticks; the bound only ends a failing test.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::seconds(20));

// The window keeps out of the user's way: the mouse passes through it and it has no
// entry in the task bar (nor, on X, in the pager). Each missing trait is a test failure.
void ExpectClickThroughAndOffTheTaskbar(uintptr_t window);

// The window system no longer keeps the window on top: no topmost style on Windows,
// the keep-below state on X (set by the window system a moment later, so waited for).
bool MarkedNotOnTop(uintptr_t window);

// The stacking order of top-level windows, seen from the test's own side, and windows
// of the test's own. With no window manager under Xvfb, the test names the foreground
// window itself; it is cleared again at the end.
class Desktop {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop();

  // A plain visible window of the test's own, on top.
  uintptr_t NewWindow();
  bool IsAbove(uintptr_t a, uintptr_t b);
  void Raise(uintptr_t window);
  void Lower(uintptr_t window);
  void SetForeground(uintptr_t window);

 private:
  std::vector<uintptr_t> windows_;
};

// A change the window system announces, made as the system would; `counts` says
// whether the host should take it for a display change.
struct Announcement {
  const char* name;
  std::function<void(uintptr_t window)> send;
  bool counts;
};
std::vector<Announcement> DisplayAnnouncements();

// Whether the test can change the work area that the window system announces to every
// program: not under Wine, which does not pass work-area changes between processes.
bool CanSetWorkArea();
// Announces a work area of w x h at (x, y); only where CanSetWorkArea().
void SetWorkArea(long x, long y, long w, long h);

// The announced work area as it was before the test, put back at the end: the display
// is shared.
class WorkAreaRestorer {
 public:
  WorkAreaRestorer();
  WorkAreaRestorer(const WorkAreaRestorer&) = delete;
  WorkAreaRestorer& operator=(const WorkAreaRestorer&) = delete;
  ~WorkAreaRestorer();

 private:
  bool had_ = false;
  std::vector<long> saved_;
};

}  // namespace desktop_test
