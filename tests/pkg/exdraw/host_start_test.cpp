// A host that cannot start: its line is logged, nothing of it is left running, and a
// later host opens and draws. The faults come through the environment, which the
// display connection and the GL driver read as the host starts.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "gl_test_support.h"
#include "pkg/exdraw/exdraw.h"
#include "render_loop.h"

namespace exdraw {
namespace {

// Sets a variable for its lifetime, then puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HostStart, AFailedStartIsLoggedAndReturnedAndALaterHostDraws) {
  struct Case {
    const char* variable;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      // No display: GLFW does not initialise (after its retries).
      {"DISPLAY", ":4321",
       " failed to initialize glfw package: PlatformError: X11: Failed to open display :4321\n"},
      // No OpenGL driver: the window's context cannot be had.
      {"LIBGL_DRIVERS_PATH", "/nonexistent", " failed to create window: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    {
      ScopedVariable fault(c.variable, c.value);
      ::testing::internal::CaptureStderr();
      const auto failed = Window(200, 100);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(failed.ok());
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    // The failed host's render thread has ended: another one may start, and draws.
    auto host = Window(200, 100);
    ASSERT_TRUE(host.ok()) << host.err.message();
    exdraw::testing::PinGlDrivers();
    static std::atomic<int> frames{0};
    const int before = frames.load();
    ASSERT_TRUE(exdraw::testing::CountFrames(*host.value->Program(), frames));
    EXPECT_GT(frames.load(), before);
    const base::Error closing = exdraw::testing::CloseAndWait(*host.value);
    ASSERT_FALSE(closing) << closing;
  }
}

}  // namespace
}  // namespace exdraw
