/*
 * Implements the test's outside view of the desktop with Win32 calls on raw window handles.
 * Styles, position and stacking are read straight from the system, while changes go through
 * SetWindowPos or messages. Pausing keeps dispatching the calling thread's messages, since other
 * threads' calls to its windows would otherwise wait.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "support/desktop.h"

namespace desktop_test {
namespace {

HWND Hwnd(uintptr_t window) { return reinterpret_cast<HWND>(window); }

LONG_PTR ExtendedStyle(uintptr_t window) { return GetWindowLongPtrW(Hwnd(window), GWL_EXSTYLE); }

void Restack(uintptr_t window, HWND where) {
  // The flags make the system ignore the zero position and size and keep activation as it is, so
  // only the stacking order changes.
  SetWindowPos(Hwnd(window), where, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

}  // namespace

Geometry SystemGeometry(uintptr_t window) {
  RECT client{};
  GetClientRect(Hwnd(window), &client);
  // A client rectangle starts at (0, 0) in its own coordinates, so the screen position has to come
  // from converting that corner.
  POINT origin{0, 0};
  ClientToScreen(Hwnd(window), &origin);
  return {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
}

void MoveFromOutside(uintptr_t window, Geometry g) {
  SetWindowPos(Hwnd(window), nullptr, g.x, g.y, g.w, g.h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Posted, not sent: this returns before the window has handled the request.
void RequestClose(uintptr_t window) { PostMessageW(Hwnd(window), WM_CLOSE, 0, 0); }

void Pause(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    // Wakes on a new message or after 10 ms, so the deadline is checked regularly even when
    // nothing arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

// Layered and transparent together let the mouse through; a tool window gets no task bar button,
// whereas the app window style would force one.
void ExpectClickThroughAndOffTheTaskbar(uintptr_t window) {
  const LONG_PTR style = ExtendedStyle(window);
  EXPECT_EQ(style & WS_EX_LAYERED, WS_EX_LAYERED);
  EXPECT_EQ(style & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_EQ(style & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT);
  EXPECT_EQ(style & WS_EX_APPWINDOW, 0);
}

bool MarkedNotOnTop(uintptr_t window) { return (ExtendedStyle(window) & WS_EX_TOPMOST) == 0; }

Desktop::~Desktop() {
  // Windows lets only the creating thread destroy a window, so a Desktop must end on the thread
  // that called NewWindow.
  for (uintptr_t w : windows_) DestroyWindow(Hwnd(w));
}

uintptr_t Desktop::NewWindow() {
  HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                           nullptr, nullptr, nullptr, nullptr);
  windows_.push_back(reinterpret_cast<uintptr_t>(w));
  return reinterpret_cast<uintptr_t>(w);
}

// Walks from the top down, and the first of the two to appear is the higher one. If neither is
// found, the answer is false.
bool Desktop::IsAbove(uintptr_t a, uintptr_t b) {
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == Hwnd(a)) return true;
    if (w == Hwnd(b)) return false;
  }
  return false;
}

void Desktop::Raise(uintptr_t window) { Restack(window, HWND_TOP); }

void Desktop::Lower(uintptr_t window) { Restack(window, HWND_BOTTOM); }

void Desktop::SetForeground(uintptr_t window) { SetForegroundWindow(Hwnd(window)); }

// Sent to the host's window as the system would: Wine does not pass these between
// processes, so the test stands in for the sender.
std::vector<Announcement> DisplayAnnouncements() {
  // Builds a sender for one message. SendMessageW returns only after the window has handled it, so
  // its effect on the handler is complete by then.
  const auto send = [](UINT message, WPARAM wParam) {
    return [message, wParam](uintptr_t window) { SendMessageW(Hwnd(window), message, wParam, 0); };
  };
  return {
      {"a wallpaper setting", send(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER), false},
      {"the work area setting", send(WM_SETTINGCHANGE, SPI_SETWORKAREA), true},
      {"a new resolution", send(WM_DISPLAYCHANGE, 32), true},
      {"a restarted task bar", send(RegisterWindowMessageW(L"TaskbarCreated"), 0), true},
  };
}

bool CanSetWorkArea() { return false; }

void SetWorkArea(long, long, long, long) {
  ADD_FAILURE() << "the work area cannot be announced to other processes here";
}

// The announcements above change no setting: nothing to put back.
WorkAreaRestorer::WorkAreaRestorer() = default;
WorkAreaRestorer::~WorkAreaRestorer() = default;

}  // namespace desktop_test
