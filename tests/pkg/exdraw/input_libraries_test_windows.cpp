// The host loads no joystick library: nothing reads one, and Wine's XInput keeps a
// thread that can still run when the library is unloaded at the host's end, which
// crashes the process.

#include <windows.h>

#include <gtest/gtest.h>

#include "pkg/exdraw/exdraw.h"
#include "render_loop.h"

namespace exdraw {
namespace {

TEST(InputLibraries, AHostLoadsNoJoystickLibrary) {
  auto host = Window(200, 100).value;
  ASSERT_NE(host, nullptr);
  for (const char* name : {"dinput8.dll", "xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll",
                           "xinput1_2.dll", "xinput1_1.dll"}) {
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << name << " is loaded";
  }
  const base::Error closing = testing::CloseAndWait(*host);
  ASSERT_FALSE(closing) << closing;
}

}  // namespace
}  // namespace exdraw
