// A close request ends the render loop and tears the window down; the process and
// the host object go on, and calls that need a frame fail instead of waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gl_test_support.h"
#include "pkg/exdraw/exdraw.h"
#include "render_loop.h"
#include "support/desktop.h"

namespace exdraw {
namespace {

using desktop_test::RequestClose;
using namespace std::chrono_literals;

TEST(Close, ACloseRequestEndsTheRenderLoopAndTheProcessGoesOn) {
  auto host = Window(200, 100).value;
  ASSERT_NE(host, nullptr);
  exdraw::testing::PinGlDrivers();
  static std::atomic<int> frames{0};
  ASSERT_TRUE(exdraw::testing::CountFrames(*host->Program(), frames));
  ASSERT_FALSE(host->ZOrder(glfw::kBottom));

  RequestClose(host->NativeHandle());
  host->WaitClosed();
  EXPECT_EQ(host->NativeHandle(), glfw::kNoWindow);

  const int last = frames.load();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(frames.load(), last) << "frames ran after the close";

  EXPECT_NE(host->Program(), nullptr) << "the queue outlives the window";
  auto late = host->Program()->Append([]() -> std::any { return 1; }, glfw::Run::Once);
  EXPECT_FALSE(late.ok());
  EXPECT_TRUE(host->Bounds(0, 0, 10, 10));
  EXPECT_TRUE(host->ZOrder(glfw::kTop));
}

}  // namespace
}  // namespace exdraw
