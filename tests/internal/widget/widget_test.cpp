// The panel on the real overlay host: it puts itself back when something else moves or
// resizes its window, and it stays within the work area whatever the server sends.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// The display module's GetMonitorInfo, not the Win32 macro.
#undef GetMonitorInfo
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <GLFW/glfw3.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "embedded/RobotoRegular.h"
#include "internal/app/display.h"
#include "internal/widget/layout.h"
#include "internal/widget/widget.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/exdraw/gl_test_support.h"
#include "pkg/windows/display.h"

namespace widget {
namespace {

using namespace std::chrono_literals;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
  }
};

#ifdef _WIN32
Geometry SystemGeometry(uintptr_t window) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
}

// Another program's move: the window has no frame, so its window rectangle is its
// content area.
void MoveFromOutside(uintptr_t window, Geometry g) {
  SetWindowPos(reinterpret_cast<HWND>(window), nullptr, g.x, g.y, g.w, g.h,
               SWP_NOZORDER | SWP_NOACTIVATE);
}
#else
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

void MoveFromOutside(uintptr_t window, Geometry g) {
  Display* d = TestDisplay();
  XMoveResizeWindow(d, window, g.x, g.y, static_cast<unsigned>(g.w), static_cast<unsigned>(g.h));
  XSync(d, False);
}
#endif

// Polls for a state the panel reaches within a few frames; the bound only ends a
// failing test.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

std::shared_ptr<app::Data>& SharedData() {
  static auto data = std::make_shared<app::Data>();
  return data;
}

std::shared_ptr<Widget>& SharedWidget() {
  static std::shared_ptr<Widget> widget;
  return widget;
}

Widget& Panel() {
  if (!SharedWidget()) {
    SharedWidget() = DesktopWidget(embedded::RobotoRegular(), SharedData(), 18);
    exdraw::testing::PinGlDrivers();
  }
  return *SharedWidget();
}

// Ends the render loop before the process exits, so that no frame runs under the
// libraries' exit-time cleanup.
class CloseAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!SharedWidget()) return;
    auto host = HostOf(*SharedWidget());
    auto closing = host->Program()->Append(
        []() -> std::any {
          glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
          return {};
        },
        exdraw::glfw::Run::Once);
    if (closing.ok()) host->WaitClosed();
  }
};
const auto* const closeAtExit = ::testing::AddGlobalTestEnvironment(new CloseAtExit);

struct WidgetTest : ::testing::Test {
  void SetUp() override {
    handle = HostOf(Panel())->NativeHandle();
    const windows::MonitorInfo mi = windows::GetMonitorInfo(0);
    workArea = mi.WorkArea;
    SharedData()->Publish(app::Display{});
  }
  // The panel of `height` at the work area's top-right corner.
  Geometry corner(int64_t height) const {
    const int64_t width = BaseWidth(ScaleFactor(windows::GetSystemDPI()));
    return {static_cast<int>(workArea.Right - width), workArea.Top, static_cast<int>(width),
            static_cast<int>(height)};
  }
  bool placedAt(const Geometry& want) const {
    const Geometry seen = SystemGeometry(handle);
    if (!(seen == want)) last = seen;
    return seen == want;
  }

  uintptr_t handle = 0;
  windows::Rect workArea;
  mutable Geometry last;
};

TEST_F(WidgetTest, MovedOrResizedByAnotherProgramItGoesBack) {
  const Geometry home = corner(BaseHeight(ScaleFactor(windows::GetSystemDPI())));
  ASSERT_TRUE(Eventually([&] { return placedAt(home); })) << last << " want " << home;
  const Geometry elsewhere[] = {
      {home.x - 300, home.y + 200, home.w, home.h},  // moved away
      {home.x, home.y, home.w / 2, home.h / 2},      // resized
      {10, 10, 50, 400},                             // both
  };
  for (const Geometry& g : elsewhere) {
    MoveFromOutside(handle, g);
    EXPECT_TRUE(Eventually([&] { return placedAt(home); })) << "after " << g << ": " << last;
  }
}

TEST_F(WidgetTest, HostileTextsKeepThePanelWithinTheWorkArea) {
  const int64_t scale = ScaleFactor(windows::GetSystemDPI());
  const int64_t workAreaHeight = workArea.Bottom - workArea.Top;
  std::string shortLines;
  for (int i = 0; i < 100000; ++i) shortLines += "0123456789\n";
  const auto texts = [](std::string phone, std::string description) {
    app::Display d;
    d.CityPhone = std::move(phone);
    d.Description = std::move(description);
    return d;
  };
  const auto heightOf = [&](const app::Display& d) {
    app::Display s;
    s.CityPhone = d.CityPhone.substr(0, 1);
    s.Description = d.Description.substr(0, 1);
    return Lay(s, scale).height;
  };
  struct Case {
    const char* name;
    app::Display shown;
    int64_t height;
  };
  const app::Display oneLine = texts("", std::string(1 << 20, 'x'));
  const app::Display phone = texts(std::string(1 << 20, '7'), "");
  const Case cases[] = {
      {"1 MiB of line feeds", texts("", std::string(1 << 20, '\n')), workAreaHeight},
      {"100,000 lines of 10 characters", texts("", shortLines), workAreaHeight},
      {"one 1 MiB line", oneLine, heightOf(oneLine)},
      {"a phone of 1 MiB", phone, heightOf(phone)},
  };
  for (const Case& c : cases) {
    SharedData()->Publish(c.shown);
    EXPECT_TRUE(Eventually([&] { return placedAt(corner(c.height)); }))
        << c.name << ": " << last << " want " << corner(c.height);
  }
  // And back to the plain panel.
  SharedData()->Publish(app::Display{});
  EXPECT_TRUE(Eventually([&] { return placedAt(corner(BaseHeight(scale))); })) << last;
}

#ifndef _WIN32
// A changed _NET_WORKAREA on the root (a dock, a moved panel) is announced, and the
// panel moves to the new top-right corner without waiting for its periodic check.
TEST_F(WidgetTest, FollowsAnAnnouncedWorkAreaChange) {
  Display* d = TestDisplay();
  const Atom property = XInternAtom(d, "_NET_WORKAREA", False);
  const auto set = [&](std::vector<long> area) {
    XChangeProperty(d, DefaultRootWindow(d), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area.data()),
                    static_cast<int>(area.size()));
    XSync(d, False);
  };
  const int64_t height = BaseHeight(ScaleFactor(windows::GetSystemDPI()));
  ASSERT_TRUE(Eventually([&] { return placedAt(corner(height)); })) << last;
  const windows::Rect before = workArea;
  // The display is shared: the root's property goes back to what it was, or away.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 64, False, XA_CARDINAL, &type, &format,
                     &count, &after, &data);
  std::vector<long> saved;
  if (data != nullptr && format == 32) {
    saved.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  }
  if (data != nullptr) XFree(data);
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    if (!saved.empty()) return set(saved);
    XDeleteProperty(d, DefaultRootWindow(d), property);
    XSync(d, False);
  }};
  set({before.Left, before.Top + 40, before.Right - before.Left - 100,
       before.Bottom - before.Top - 40});
  const auto changed = std::chrono::steady_clock::now();
  workArea = windows::GetMonitorInfo(0).WorkArea;
  ASSERT_EQ(workArea.Right, before.Right - 100);
  EXPECT_TRUE(Eventually([&] { return placedAt(corner(height)); }))
      << last << " want " << corner(height);
  std::cout << "re-placed after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - changed)
                   .count()
            << " ms\n";
}
#endif

}  // namespace
}  // namespace widget
