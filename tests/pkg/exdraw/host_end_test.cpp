// The host owns its render thread: its end, or WaitClosed, joins the thread, and after
// that nothing the queue's actions hold is kept alive by the host.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "gl_test_support.h"
#include "pkg/exdraw/exdraw.h"
#include "render_loop.h"

namespace exdraw {
namespace {

// Something an action holds, standing for a widget that holds its own host.
struct Held {
  std::atomic<int> frames{0};
};

base::Error registerCounter(glfw::Glfw& host, const std::shared_ptr<Held>& held) {
  return host.Program()
      ->Append(
          [held]() -> std::any {
            ++held->frames;
            return {};
          },
          glfw::Run::EveryFrame)
      .err;
}

TEST(HostEnd, TheHostsEndJoinsTheRenderThreadAndAnotherHostMayOpen) {
  auto held = std::make_shared<Held>();
  std::weak_ptr<glfw::Glfw> ended;
  {
    auto host = Window(200, 100).value;
    ASSERT_NE(host, nullptr);
    exdraw::testing::PinGlDrivers();
    ended = host;
    ASSERT_FALSE(registerCounter(*host, held));
  }  // the last owner goes while the render loop runs
  EXPECT_TRUE(ended.expired()) << "the render thread still holds the host";
  EXPECT_EQ(held.use_count(), 1) << "the queue's actions outlived the host";

  // One host at a time: the first one's render thread has ended, so a second may open.
  auto again = Window(200, 100).value;
  ASSERT_NE(again, nullptr);
  auto second = std::make_shared<Held>();
  ASSERT_FALSE(registerCounter(*again, second));
  // A host held by what its own actions hold stays until WaitClosed lets them go.
  ASSERT_TRUE(
      again->Program()->Append([again]() -> std::any { return {}; }, glfw::Run::EveryFrame).ok());
  const base::Error closing = testing::CloseAndWait(*again);
  ASSERT_FALSE(closing) << closing;
  EXPECT_EQ(second.use_count(), 1) << "WaitClosed kept the actions";
  EXPECT_EQ(again.use_count(), 1) << "an action still holds its own host";
}

}  // namespace
}  // namespace exdraw
