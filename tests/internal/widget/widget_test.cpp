// The panel on the real overlay host: it puts itself back when something else moves or
// resizes its window, and it stays within the work area whatever the server sends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "embedded/RobotoRegular.h"
#include "internal/display/display.h"
#include "internal/widget/layout.h"
#include "internal/widget/widget.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/exdraw/gl_test_support.h"
#include "pkg/exdraw/render_loop.h"
#include "pkg/windows/display.h"
#include "support/desktop.h"

namespace widget {
namespace {

using desktop_test::Eventually;
using desktop_test::Geometry;
using desktop_test::MoveFromOutside;
using desktop_test::SystemGeometry;
using namespace std::chrono_literals;

std::shared_ptr<display::Data>& SharedData() {
  static auto data = std::make_shared<display::Data>();
  return data;
}

std::shared_ptr<Widget>& SharedWidget() {
  static std::shared_ptr<Widget> widget;
  return widget;
}

Widget& Panel() {
  if (!SharedWidget()) {
    auto opened = DesktopWidget(embedded::RobotoRegular(), SharedData(), 18);
    if (!opened.ok()) {
      std::fprintf(stderr, "no panel: %s\n", opened.err.message().c_str());
      std::abort();
    }
    SharedWidget() = opened.value;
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
    // A loop that a test has ended already takes no request, and needs none.
    (void)exdraw::testing::CloseAndWait(*HostOf(*SharedWidget()));
  }
};
const auto* const closeAtExit = ::testing::AddGlobalTestEnvironment(new CloseAtExit);

struct WidgetTest : ::testing::Test {
  void SetUp() override {
    handle = HostOf(Panel())->NativeHandle();
    const windows::MonitorInfo mi = windows::GetMonitorInfo(0);
    workArea = mi.WorkArea;
    SharedData()->Publish(display::Display{});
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
    display::Display d;
    d.CityPhone = std::move(phone);
    d.Description = std::move(description);
    return d;
  };
  const auto heightOf = [&](const display::Display& d) {
    display::Display s;
    s.CityPhone = d.CityPhone.substr(0, 1);
    s.Description = d.Description.substr(0, 1);
    return Lay(s, scale).height;
  };
  struct Case {
    const char* name;
    display::Display shown;
    int64_t height;
  };
  const display::Display oneLine = texts("", std::string(1 << 20, 'x'));
  const display::Display phone = texts(std::string(1 << 20, '7'), "");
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
  SharedData()->Publish(display::Display{});
  EXPECT_TRUE(Eventually([&] { return placedAt(corner(BaseHeight(scale))); })) << last;
}

// A changed work area (a dock, a moved panel) is announced, and the panel moves to the
// new top-right corner without waiting for its periodic check.
TEST_F(WidgetTest, FollowsAnAnnouncedWorkAreaChange) {
  if (!desktop_test::CanSetWorkArea()) GTEST_SKIP() << "the work area cannot be announced here";
  const int64_t height = BaseHeight(ScaleFactor(windows::GetSystemDPI()));
  ASSERT_TRUE(Eventually([&] { return placedAt(corner(height)); })) << last;
  const windows::Rect before = workArea;
  const desktop_test::WorkAreaRestorer restore;
  desktop_test::SetWorkArea(before.Left, before.Top + 40, before.Right - before.Left - 100,
                            before.Bottom - before.Top - 40);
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

}  // namespace
}  // namespace widget
