// The real overlay host: its render thread, window, pacing and z-order keeper. One
// host per process, shared by the tests of this file.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "gl_test_support.h"
#include "pixels.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/exdraw/glfw/errors.h"

namespace exdraw {
namespace {

using exdraw::testing::Pixels;
using namespace std::chrono_literals;

std::shared_ptr<glfw::Glfw>& SharedHost() {
  static std::shared_ptr<glfw::Glfw> host;
  return host;
}

// Created smaller than the panel, so that Bounds has to resize it.
glfw::Glfw& Host() {
  if (!SharedHost()) {
    SharedHost() = Window(300, 100);
    exdraw::testing::PinGlDrivers();
  }
  return *SharedHost();
}

// Ends the render loop before the process exits: the libraries' exit-time cleanup
// must not run under a thread that is still drawing.
class CloseHostAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!SharedHost()) return;
    auto closing = SharedHost()->Program()->Append(
        []() -> std::any {
          glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
          return {};
        },
        glfw::Run::Once);
    if (closing.ok()) SharedHost()->WaitClosed();
  }
};
const auto* const closeHostAtExit = ::testing::AddGlobalTestEnvironment(new CloseHostAtExit);

// Runs `f` on the render thread in the next frame and returns what it returned.
template <class T>
T OnRenderThread(std::function<T()> f) {
  auto result = Host().Program()->Append([f]() -> std::any { return f(); }, glfw::Run::Once);
  EXPECT_TRUE(result.ok()) << result.err;
  return result.ok() ? std::any_cast<T>(result.value) : T{};
}

// Waits without blocking the window messages of the test's own windows, which other
// threads may send to while they restack.
void Pause(std::chrono::milliseconds duration) {
#ifdef _WIN32
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
#else
  std::this_thread::sleep_for(duration);
#endif
}

// Polls an ordering condition that the keeper brings about within a tick or two.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    Pause(50ms);
  }
  return condition();
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
  }
};

#ifdef _WIN32
// The content area as the window system sees it.
Geometry SystemGeometry(uintptr_t window) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
}

// The stacking order of top-level windows, seen from the test's side.
class Desktop {
 public:
  // A plain visible window of the test's own, on top.
  uintptr_t NewWindow() {
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                             nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return reinterpret_cast<uintptr_t>(w);
  }
  ~Desktop() {
    for (HWND w : windows_) DestroyWindow(w);
  }
  bool IsAbove(uintptr_t a, uintptr_t b) {
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      if (w == reinterpret_cast<HWND>(a)) return true;
      if (w == reinterpret_cast<HWND>(b)) return false;
    }
    return false;
  }
  void Raise(uintptr_t w) { restack(w, HWND_TOP); }
  void Lower(uintptr_t w) { restack(w, HWND_BOTTOM); }
  void SetForeground(uintptr_t w) { SetForegroundWindow(reinterpret_cast<HWND>(w)); }
  void ClearForeground() {}

 private:
  static void restack(uintptr_t w, HWND where) {
    SetWindowPos(reinterpret_cast<HWND>(w), where, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }
  std::vector<HWND> windows_;
};

// What the window system sends on a display change, sent to the host's window as the
// system would: Wine does not pass work-area changes between processes, so the test
// stands in for the sender.
struct Announcement {
  const char* name;
  std::function<void(uintptr_t window)> send;
  bool counts;
};

std::vector<Announcement> DisplayAnnouncements() {
  const auto send = [](UINT message, WPARAM wParam) {
    return [message, wParam](uintptr_t window) {
      SendMessageW(reinterpret_cast<HWND>(window), message, wParam, 0);
    };
  };
  return {
      {"a wallpaper setting", send(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER), false},
      {"the work area setting", send(WM_SETTINGCHANGE, SPI_SETWORKAREA), true},
      {"a new resolution", send(WM_DISPLAYCHANGE, 32), true},
      {"a restarted task bar", send(RegisterWindowMessageW(L"TaskbarCreated"), 0), true},
  };
}

// Nothing to put back: the messages changed no setting.
struct WorkAreaRestorer {};
#else
// The test's own connection, one for the whole process.
Display* TestDisplay() {
  static Display* const display = [] {
    Display* d = nullptr;
    for (int attempt = 0; d == nullptr && attempt < 3; ++attempt) d = XOpenDisplay(nullptr);
    return d;
  }();
  if (display == nullptr) ADD_FAILURE() << "cannot open the test display";
  return display;
}

Geometry SystemGeometry(uintptr_t window) {
  Display* d = TestDisplay();
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, window, &attributes);
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
  return {rootX, rootY, attributes.width, attributes.height};
}

std::vector<Atom> WindowStates(Display* d, ::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                     &type, &format, &count, &after, &data);
  std::vector<Atom> states;
  if (data != nullptr && format == 32) {
    states.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
  }
  if (data != nullptr) XFree(data);
  return states;
}

bool HasState(Display* d, ::Window window, const char* state) {
  const auto states = WindowStates(d, window);
  return std::count(states.begin(), states.end(), XInternAtom(d, state, False)) > 0;
}

// The stacking order of top-level windows, seen from the test's own connection.
// With no window manager under Xvfb, the test names the foreground window itself.
class Desktop {
 public:
  uintptr_t NewWindow() {
    ::Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(d_, w);
    XSync(d_, False);
    windows_.push_back(w);
    return w;
  }
  ~Desktop() {
    ClearForeground();
    for (::Window w : windows_) XDestroyWindow(d_, w);
    XSync(d_, False);
  }
  Display* display() { return d_; }
  bool IsAbove(uintptr_t a, uintptr_t b) { return index(a) > index(b); }
  void Raise(uintptr_t w) {
    XRaiseWindow(d_, w);
    XSync(d_, False);
  }
  void Lower(uintptr_t w) {
    XLowerWindow(d_, w);
    XSync(d_, False);
  }
  void SetForeground(uintptr_t w) {
    const ::Window window = w;
    XChangeProperty(d_, DefaultRootWindow(d_), activeAtom(), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(d_, False);
  }
  void ClearForeground() {
    XDeleteProperty(d_, DefaultRootWindow(d_), activeAtom());
    XSync(d_, False);
  }

 private:
  Atom activeAtom() { return XInternAtom(d_, "_NET_ACTIVE_WINDOW", False); }
  // The window's place among the root's children, bottom first; -1 when absent.
  long index(uintptr_t window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count);
    long found = -1;
    for (unsigned int i = 0; i < count; ++i) {
      if (children[i] == window) found = i;
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* d_ = TestDisplay();
  std::vector< ::Window> windows_;
};

// A change the window system announces, made on the test display; `counts` says
// whether the host should take it for a display change.
struct Announcement {
  const char* name;
  std::function<void(uintptr_t window)> send;
  bool counts;
};

void SetRootCardinals(const char* property, std::vector<long> values) {
  Display* d = TestDisplay();
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  XSync(d, False);
}

std::vector<Announcement> DisplayAnnouncements() {
  return {
      {"another root property", [](uintptr_t) { SetRootCardinals("QUORVEL_TEST_OTHER", {1}); },
       false},
      {"the work area",
       [](uintptr_t) {
         SetRootCardinals("_NET_WORKAREA", {0, 0, 1800, 1000});
       },
       true},
  };
}

// The root's _NET_WORKAREA as it was before the test: the display is shared.
class WorkAreaRestorer {
 public:
  WorkAreaRestorer() {
    Display* d = TestDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 64,
                       False, XA_CARDINAL, &type, &format, &count, &after, &data);
    if (data != nullptr && format == 32) {
      saved_.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
      had_ = true;
    }
    if (data != nullptr) XFree(data);
  }
  ~WorkAreaRestorer() {
    Display* d = TestDisplay();
    if (had_) {
      SetRootCardinals("_NET_WORKAREA", saved_);
    } else {
      XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False));
      XSync(d, False);
    }
  }

 private:
  bool had_ = false;
  std::vector<long> saved_;
};
#endif

TEST(Window, ReturnsOnceTheQueueExists) {
  EXPECT_NE(Host().Program(), nullptr);
  EXPECT_NE(Host().Program()->Canvas(), nullptr);
  EXPECT_NE(Host().NativeHandle(), 0u);
  EXPECT_NE(Host().NativeHandle(), glfw::kNoWindow);
}

TEST(Window, BoundsPlacesAndSizesTheWindowAndTheCanvasCoversIt) {
  for (int round = 0; round < 2; ++round) {  // the same bounds again change nothing
    SCOPED_TRACE(round);
    ASSERT_FALSE(Host().Bounds(1500, 0, 420, 135));
    const Geometry seen = OnRenderThread<Geometry>([] {
      Geometry g;
      glfwGetWindowPos(glfwGetCurrentContext(), &g.x, &g.y);
      glfwGetWindowSize(glfwGetCurrentContext(), &g.w, &g.h);
      return g;
    });
    EXPECT_EQ(seen, (Geometry{1500, 0, 420, 135}));
    EXPECT_EQ(SystemGeometry(Host().NativeHandle()), (Geometry{1500, 0, 420, 135}));

    auto canvas = Host().Program()->Canvas();
    const Pixels frame = OnRenderThread<Pixels>([canvas] {
      int w = 0, h = 0;
      glfwGetFramebufferSize(glfwGetCurrentContext(), &w, &h);
      canvas->SetFillColor({0, 0, 255, 255});
      canvas->FillRect(0, 0, 420, 135);
      return Pixels::Read(w, h);
    });
    ASSERT_EQ(frame.width(), 420);
    ASSERT_EQ(frame.height(), 135);
    EXPECT_EQ(frame.At(0, 0).a, 255);
    EXPECT_EQ(frame.At(419, 134).a, 255);
  }
}

TEST(Window, MousePassesThroughAndTheWindowStaysOffTheTaskbar) {
  const uintptr_t window = Host().NativeHandle();
#ifdef _WIN32
  const LONG_PTR style = GetWindowLongPtrW(reinterpret_cast<HWND>(window), GWL_EXSTYLE);
  EXPECT_EQ(style & WS_EX_LAYERED, WS_EX_LAYERED);
  EXPECT_EQ(style & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_EQ(style & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT);
  EXPECT_EQ(style & WS_EX_APPWINDOW, 0);
#else
  Display* d = TestDisplay();
  ASSERT_NE(d, nullptr);
  int event = 0, error = 0;
  ASSERT_TRUE(XShapeQueryExtension(d, &event, &error));
  int count = -1, ordering = 0;
  XRectangle* input = XShapeGetRectangles(d, window, ShapeInput, &count, &ordering);
  if (input != nullptr) XFree(input);
  EXPECT_EQ(count, 0) << "the input region is not empty";
  EXPECT_TRUE(HasState(d, window, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasState(d, window, "_NET_WM_STATE_SKIP_PAGER"));
#endif
}

TEST(Window, ZOrderClearsFloatingAndTheKeeperHoldsTheWindowAtTheBottom) {
  const uintptr_t window = Host().NativeHandle();
  Desktop desktop;
  const uintptr_t other = desktop.NewWindow();
  ASSERT_FALSE(Host().ZOrder(glfw::kBottom));
  EXPECT_EQ(OnRenderThread<int>(
                [] { return glfwGetWindowAttrib(glfwGetCurrentContext(), GLFW_FLOATING); }),
            GLFW_FALSE);
#ifdef _WIN32
  EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(window), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
#else
  EXPECT_TRUE(Eventually([&] {
    return HasState(desktop.display(), window, "_NET_WM_STATE_BELOW");
  })) << "no keep-below state";
#endif
  const auto below = [&] { return desktop.IsAbove(other, window); };
  EXPECT_TRUE(Eventually(below)) << "the keeper did not lower the window";
  desktop.Raise(window);
  ASSERT_TRUE(desktop.IsAbove(window, other));
  EXPECT_TRUE(Eventually(below)) << "the keeper did not put the window back";
}

TEST(Window, AboveForegroundModeLiftsTheWindowOnlyWhenItIsBelow) {
  const uintptr_t window = Host().NativeHandle();
  Desktop desktop;
  const uintptr_t foreground = desktop.NewWindow();
  const uintptr_t cover = desktop.NewWindow();
  desktop.SetForeground(foreground);
  ASSERT_FALSE(Host().ZOrder(glfw::kAboveForeground));
  desktop.Lower(window);
  EXPECT_TRUE(Eventually([&] { return desktop.IsAbove(window, cover); }))
      << "a window below the foreground window is lifted to the top";

  // Above the foreground window but below another: left where it is. A keeper tick
  // that read the stacking before this arrangement may still act on it, so the
  // arrangement is made again after a full keeper period.
  desktop.SetForeground(foreground);
  desktop.Raise(window);
  Pause(1500ms);
  desktop.Raise(cover);
  ASSERT_TRUE(desktop.IsAbove(window, foreground));
  ASSERT_TRUE(desktop.IsAbove(cover, window));
  Pause(2500ms);  // two keeper ticks
  EXPECT_TRUE(desktop.IsAbove(cover, window));
}

TEST(Window, FramesComeAtAboutThreePerSecondWhateverTheDriver) {
  static std::atomic<int> frames{0};
  ASSERT_TRUE(Host()
                  .Program()
                  ->Append(
                      []() -> std::any {
                        ++frames;
                        return {};
                      },
                      glfw::Run::EveryFrame)
                  .ok());
  const int start = frames.load();
  std::this_thread::sleep_for(4s);
  const int counted = frames.load() - start;
  std::cout << "frames in 4 s: " << counted << "\n";
  // About 12 at 60 Hz. Unpaced, software GL would draw hundreds.
  EXPECT_GE(counted, 4);
  EXPECT_LE(counted, 30);
}

// Frames that draw only on change still follow the window system: its move and resize
// reports reach the host's count, repaint requests draw, and the queue keeps running.
TEST(Window, WithAChangeCheckMovesAreCountedAndFramesGoOn) {
  static std::atomic<bool> drawAlways{false};
  static std::atomic<int> drawn{0};
  Host().Program()->DrawOnlyOnChange([] { return drawAlways.load(); });
  ASSERT_TRUE(Host()
                  .Program()
                  ->Append(
                      []() -> std::any {
                        ++drawn;
                        return {};
                      },
                      glfw::Run::EveryFrame)
                  .ok());
  const uint64_t before = Host().Moves();
  ASSERT_FALSE(Host().Bounds(1400, 20, 400, 120));
  ASSERT_FALSE(Host().Bounds(1500, 0, 420, 135));
  EXPECT_TRUE(Eventually([&] { return Host().Moves() >= before + 2; }))
      << "moves counted: " << Host().Moves() - before;
  const int drawnBefore = drawn.load();
  EXPECT_EQ(OnRenderThread<int>([] { return 7; }), 7);  // the loop still serves the queue
  EXPECT_GT(drawn.load(), drawnBefore);                 // and a once-action draws its frame
  drawAlways = true;  // the tests after this one expect every frame to draw
}

// Announced display changes reach the host's count; other announcements do not. Each
// ignored one goes first: once the next one is counted, it has been seen too.
TEST(Window, DisplayChangesTheWindowSystemAnnouncesAreCounted) {
  const uintptr_t window = Host().NativeHandle();
  [[maybe_unused]] WorkAreaRestorer restore;
  uint64_t expected = Host().DisplayChanges();
  for (const Announcement& a : DisplayAnnouncements()) {
    SCOPED_TRACE(a.name);
    a.send(window);
    if (!a.counts) continue;
    ++expected;
    EXPECT_TRUE(Eventually([&] { return Host().DisplayChanges() >= expected; }));
    EXPECT_EQ(Host().DisplayChanges(), expected);
  }
}

TEST(Window, CallsThatWaitForAFrameFailOnTheRenderThread) {
  const std::string error = OnRenderThread<std::string>([] {
    return Host().Bounds(0, 0, 10, 10).message() + "|" + Host().ZOrder(glfw::kTop).message();
  });
  EXPECT_NE(error.find("render thread"), std::string::npos) << error;
  EXPECT_NE(error.find("|Append called on the render thread"), std::string::npos) << error;
}

TEST(FramePeriod, IsTheSwapIntervalInWholeRefreshPeriods) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(glfw::FramePeriod(60, 20), nanoseconds(20 * 16666666));
  EXPECT_EQ(glfw::FramePeriod(60, 1), nanoseconds(16666666));
  EXPECT_EQ(glfw::FramePeriod(75, 20), nanoseconds(20 * 13333333));
  EXPECT_EQ(glfw::FramePeriod(144, 20), nanoseconds(20 * 6944444));
  // No usable rate: 60 Hz.
  EXPECT_EQ(glfw::FramePeriod(0, 20), nanoseconds(20 * 16666666));
  EXPECT_EQ(glfw::FramePeriod(-1, 20), nanoseconds(20 * 16666666));
}

TEST(ErrorName, NamesEveryGlfwErrorCode) {
  const std::pair<int, const char*> names[] = {
      {GLFW_NOT_INITIALIZED, "NotInitialized"},
      {GLFW_NO_CURRENT_CONTEXT, "NoCurrentContext"},
      {GLFW_INVALID_ENUM, "InvalidEnum"},
      {GLFW_INVALID_VALUE, "InvalidValue"},
      {GLFW_OUT_OF_MEMORY, "OutOfMemory"},
      {GLFW_API_UNAVAILABLE, "APIUnavailable"},
      {GLFW_VERSION_UNAVAILABLE, "VersionUnavailable"},
      {GLFW_PLATFORM_ERROR, "PlatformError"},
      {GLFW_FORMAT_UNAVAILABLE, "FormatUnavailable"},
      {0x1234, "ErrorCode(4660)"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(glfw::ErrorName(code), name);
}

#ifndef _WIN32
TEST(WindowDeathTest, GlfwThatCannotStartIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4321", 1);
        Window(10, 10);
      },
      ::testing::ExitedWithCode(1),
      "failed to initialize glfw package: PlatformError: X11: Failed to open display :4321");
}
#endif

}  // namespace
}  // namespace exdraw
