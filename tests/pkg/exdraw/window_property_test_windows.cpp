// Another program on the desktop can set a property of the host's window. The host's
// window procedure finds its display watch without one: junk there neither crashes the
// process nor loses a display change.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "pkg/exdraw/exdraw.h"
#include "render_loop.h"
#include "support/desktop.h"

namespace exdraw {
namespace {

TEST(WindowProperty, JunkInTheWatchsOldPropertyNeitherCrashesNorLosesAChange) {
  auto opened = Window(200, 100);
  ASSERT_TRUE(opened.ok()) << opened.err;
  const auto host = opened.value;
  const HWND hwnd = reinterpret_cast<HWND>(host->NativeHandle());
  ASSERT_NE(hwnd, nullptr);
  // The property an earlier build kept its watch in, set from a thread that is not the
  // window's, as another program would. (GLFW's own property, "GLFW", is still read back
  // by GLFW's window procedure: junk there is the library's to refuse.)
  std::thread([hwnd] {
    EXPECT_TRUE(SetPropW(hwnd, L"QuorvelDisplayWatch",
                         reinterpret_cast<HANDLE>(uintptr_t{0x4141414141414141})));
  }).join();

  const uint64_t before = host->DisplayChanges();
  SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  SendMessageW(hwnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_TRUE(desktop_test::Eventually([&] { return host->DisplayChanges() >= before + 2; }));
  EXPECT_EQ(host->DisplayChanges(), before + 2);

  const base::Error closing = testing::CloseAndWait(*host);
  ASSERT_FALSE(closing) << closing;
}

}  // namespace
}  // namespace exdraw
