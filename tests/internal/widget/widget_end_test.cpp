// The panel ends with its host's render loop: once WaitClosed has joined the render
// thread, the panel's drawing action lets it go, and its end stops and joins the thread
// that places it. Nothing the panel started still holds the host afterwards.

#include <gtest/gtest.h>

#include <memory>

#include "embedded/RobotoRegular.h"
#include "internal/display/display.h"
#include "internal/widget/widget.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/exdraw/gl_test_support.h"
#include "pkg/exdraw/render_loop.h"

namespace widget {
namespace {

TEST(WidgetEnd, AfterWaitClosedThePanelEndsAndReleasesItsHost) {
  auto data = std::make_shared<display::Data>();
  std::shared_ptr<Widget> panel = DesktopWidget(embedded::RobotoRegular(), data, 18).value;
  ASSERT_NE(panel, nullptr);
  exdraw::testing::PinGlDrivers();
  // Each new text changes the panel's size and so asks the placing thread for a new
  // placement, which may then be under way when the loop ends.
  display::Display longer;
  longer.Description = "one\ntwo\nthree";
  data->Publish(longer);
  std::weak_ptr<exdraw::glfw::Glfw> host = HostOf(*panel);
  {
    auto h = host.lock();
    ASSERT_TRUE(h);
    const base::Error closing = exdraw::testing::CloseAndWait(*h);
    ASSERT_FALSE(closing) << closing;
  }
  EXPECT_EQ(panel.use_count(), 1) << "the drawing action still holds the panel";
  panel.reset();  // joins the placing thread
  EXPECT_TRUE(host.expired()) << "something the panel started still holds the host";
}

}  // namespace
}  // namespace widget
