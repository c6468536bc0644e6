// The real overlay host: its render thread, window, pacing and z-order keeper. One
// host per process, shared by the tests of this file.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

#include "gl_test_support.h"
#include "pixels.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/exdraw/glfw/errors.h"
#include "render_loop.h"
#include "support/desktop.h"

namespace exdraw {
namespace {

using desktop_test::Announcement;
using desktop_test::Desktop;
using desktop_test::Eventually;
using desktop_test::Geometry;
using desktop_test::Pause;
using desktop_test::SystemGeometry;
using exdraw::testing::Pixels;
using namespace std::chrono_literals;

std::shared_ptr<glfw::Glfw>& SharedHost() {
  static std::shared_ptr<glfw::Glfw> host;
  return host;
}

// Created smaller than the panel, so that Bounds has to resize it.
glfw::Glfw& Host() {
  if (!SharedHost()) {
    auto opened = Window(300, 100);
    if (!opened.ok()) {
      std::fprintf(stderr, "no window host: %s\n", opened.err.message().c_str());
      std::abort();
    }
    SharedHost() = opened.value;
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
    // A loop that a test has ended already takes no request, and needs none.
    (void)exdraw::testing::CloseAndWait(*SharedHost());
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
  desktop_test::ExpectClickThroughAndOffTheTaskbar(Host().NativeHandle());
}

TEST(Window, ZOrderClearsFloatingAndTheKeeperHoldsTheWindowAtTheBottom) {
  const uintptr_t window = Host().NativeHandle();
  Desktop desktop;
  const uintptr_t other = desktop.NewWindow();
  ASSERT_FALSE(Host().ZOrder(glfw::kBottom));
  EXPECT_EQ(OnRenderThread<int>(
                [] { return glfwGetWindowAttrib(glfwGetCurrentContext(), GLFW_FLOATING); }),
            GLFW_FALSE);
  EXPECT_TRUE(desktop_test::MarkedNotOnTop(window)) << "still marked to stay on top";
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
  // that read the stacking before this arrangement may still act on it, and the lift
  // above made the host's window the active one, which the window system may still be
  // announcing; so the whole arrangement is made again after a full keeper period.
  desktop.SetForeground(foreground);
  desktop.Raise(window);
  Pause(1500ms);
  desktop.SetForeground(foreground);
  desktop.Raise(window);
  desktop.Raise(cover);
  ASSERT_TRUE(desktop.IsAbove(window, foreground));
  ASSERT_TRUE(desktop.IsAbove(cover, window));
  Pause(2500ms);  // two keeper ticks
  EXPECT_TRUE(desktop.IsAbove(cover, window));
}

TEST(Window, FramesComeAtAboutThreePerSecondWhateverTheDriver) {
  static std::atomic<int> frames{0};
  ASSERT_TRUE(exdraw::testing::CountFrames(*Host().Program(), frames));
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
  ASSERT_TRUE(exdraw::testing::CountFrames(*Host().Program(), drawn));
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
  const desktop_test::WorkAreaRestorer restore;
  uint64_t expected = Host().DisplayChanges();
  for (const Announcement& a : desktop_test::DisplayAnnouncements()) {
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

}  // namespace
}  // namespace exdraw
