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

#include "pixels.h"
#include "pkg/exdraw/exdraw.h"

namespace exdraw {
namespace {

using exdraw::testing::Pixels;
using namespace std::chrono_literals;

// Created smaller than the panel, so that Bounds has to resize it.
glfw::Glfw& Host() {
  static const std::shared_ptr<glfw::Glfw> host = Window(300, 100);
  return *host;
}

// Runs `f` on the render thread in the next frame and returns what it returned.
template <class T>
T OnRenderThread(std::function<T()> f) {
  auto result = Host().Program()->Append([f]() -> std::any { return f(); }, glfw::kOnce);
  EXPECT_TRUE(result.ok()) << result.err;
  return result.ok() ? std::any_cast<T>(result.value) : T{};
}

// Polls an ordering condition that the keeper brings about within a tick or two.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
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
#else
struct XDisplay {
  Display* d = XOpenDisplay(nullptr);
  ~XDisplay() {
    if (d != nullptr) XCloseDisplay(d);
  }
};

Geometry SystemGeometry(uintptr_t window) {
  XDisplay x;
  XWindowAttributes attributes{};
  XGetWindowAttributes(x.d, window, &attributes);
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  XTranslateCoordinates(x.d, window, DefaultRootWindow(x.d), 0, 0, &rootX, &rootY, &child);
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

// The window's place among the root's children, bottom first; -1 when absent.
long StackingIndex(Display* d, ::Window window) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  long index = -1;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == window) index = i;
  }
  if (children != nullptr) XFree(children);
  return index;
}

// A plain mapped window of the test's own, to stack the host against.
struct OtherWindow {
  Display* d;
  ::Window w;
  explicit OtherWindow(Display* display) : d(display) {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(d, w);
    XSync(d, False);
  }
  ~OtherWindow() {
    XDestroyWindow(d, w);
    XSync(d, False);
  }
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
  XDisplay x;
  int event = 0, error = 0;
  ASSERT_TRUE(XShapeQueryExtension(x.d, &event, &error));
  int count = -1, ordering = 0;
  XRectangle* input = XShapeGetRectangles(x.d, window, ShapeInput, &count, &ordering);
  if (input != nullptr) XFree(input);
  EXPECT_EQ(count, 0) << "the input region is not empty";
  EXPECT_TRUE(HasState(x.d, window, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasState(x.d, window, "_NET_WM_STATE_SKIP_PAGER"));
#endif
}

TEST(Window, ZOrderClearsFloatingAndTheKeeperHoldsTheWindowAtTheBottom) {
  const uintptr_t window = Host().NativeHandle();
  ASSERT_FALSE(Host().ZOrder(glfw::kBottom));
  EXPECT_EQ(OnRenderThread<int>(
                [] { return glfwGetWindowAttrib(glfwGetCurrentContext(), GLFW_FLOATING); }),
            GLFW_FALSE);
#ifdef _WIN32
  HWND hwnd = reinterpret_cast<HWND>(window);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  const auto atBottom = [hwnd] { return GetWindow(hwnd, GW_HWNDNEXT) == nullptr; };
  EXPECT_TRUE(Eventually(atBottom)) << "the keeper did not lower the window";
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  EXPECT_TRUE(Eventually(atBottom)) << "the keeper did not put the window back";
#else
  XDisplay x;
  OtherWindow other(x.d);
  const auto below = [&] { return StackingIndex(x.d, window) < StackingIndex(x.d, other.w); };
  EXPECT_TRUE(Eventually([&] { return HasState(x.d, window, "_NET_WM_STATE_BELOW"); }))
      << "no keep-below state";
  EXPECT_TRUE(Eventually(below)) << "the keeper did not lower the window";
  XRaiseWindow(x.d, window);
  XSync(x.d, False);
  EXPECT_TRUE(Eventually(below)) << "the keeper did not put the window back";
#endif
}

#ifndef _WIN32
// With no window manager the test names the foreground window itself.
TEST(Window, AboveForegroundModeLiftsTheWindowOnlyWhenItIsBelow) {
  XDisplay x;
  const ::Window window = Host().NativeHandle();
  OtherWindow foreground(x.d), cover(x.d);
  const Atom active = XInternAtom(x.d, "_NET_ACTIVE_WINDOW", False);
  XChangeProperty(x.d, DefaultRootWindow(x.d), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&foreground.w), 1);
  XLowerWindow(x.d, window);
  XSync(x.d, False);

  ASSERT_FALSE(Host().ZOrder(glfw::kAboveForeground));
  const auto index = [&](::Window w) { return StackingIndex(x.d, w); };
  EXPECT_TRUE(Eventually([&] { return index(window) > index(cover.w); }))
      << "a window below the foreground window is lifted to the top";

  // Above the foreground window but below another: left where it is.
  XRaiseWindow(x.d, cover.w);
  XSync(x.d, False);
  ASSERT_GT(index(window), index(foreground.w));
  std::this_thread::sleep_for(2500ms);  // two keeper ticks
  EXPECT_LT(index(window), index(cover.w));

  XDeleteProperty(x.d, DefaultRootWindow(x.d), active);
  XSync(x.d, False);
}
#endif

TEST(Window, FramesComeAtAboutThreePerSecondWhateverTheDriver) {
  static std::atomic<int> frames{0};
  ASSERT_TRUE(Host()
                  .Program()
                  ->Append(
                      []() -> std::any {
                        ++frames;
                        return {};
                      },
                      glfw::kPersistent)
                  .ok());
  const int start = frames.load();
  std::this_thread::sleep_for(4s);
  const int counted = frames.load() - start;
  std::cout << "frames in 4 s: " << counted << "\n";
  // About 12 at 60 Hz. Unpaced, software GL would draw hundreds.
  EXPECT_GE(counted, 4);
  EXPECT_LE(counted, 30);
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
