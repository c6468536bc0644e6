#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/glfw.h"

#include <algorithm>
#include <thread>

#include "pkg/base/log.h"
#include "pkg/exdraw/glfw/errors.h"
#include "pkg/exdraw/glfw/platform.h"
#include "pkg/exdraw/glfw/stacking.h"
#include "pkg/exdraw/glfw/ticker.h"

namespace exdraw::glfw {

namespace {

constexpr int kDefaultRefreshRate = 60;
constexpr auto kKeeperPeriod = std::chrono::seconds(1);
// A platform error from glfwInit can be a connection the display server reset during
// the handshake (Xvfb does that to a small share); another try gets through.
constexpr int kInitAttempts = 3;
constexpr auto kInitPause = std::chrono::milliseconds(50);

void initGlfw() {
  InstallErrorCallback();
  for (int attempt = 1; glfwInit() != GLFW_TRUE; ++attempt) {
    const GlfwError err = LastError();
    if (err.code != GLFW_PLATFORM_ERROR || attempt == kInitAttempts) {
      logging::Fatalf("failed to initialize glfw package: %s\n", err.String().c_str());
    }
    std::this_thread::sleep_for(kInitPause);
  }
}

int primaryRefreshRate() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  return mode != nullptr ? mode->refreshRate : 0;
}

}  // namespace

std::chrono::nanoseconds FramePeriod(int refreshRate, int swapInterval) {
  if (refreshRate <= 0) refreshRate = kDefaultRefreshRate;
  const std::chrono::nanoseconds refresh(std::chrono::nanoseconds(std::chrono::seconds(1)).count() /
                                         refreshRate);
  return refresh * (swapInterval > 0 ? swapInterval : 1);
}

void Glfw::hints() {
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
}

void Glfw::createWindow(int width, int height) {
  initGlfw();
  hints();
  window_ = glfwCreateWindow(width, height, "", nullptr, nullptr);
  if (window_ == nullptr) {
    const GlfwError err = LastError();
    glfwTerminate();
    logging::Fatalf("failed to create window: %s\n", err.String().c_str());
  }
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(kSwapInterval);
  stacking_->hwnd.store(platform::NativeHandle(window_));
  refreshRatePeriod_ = FramePeriod(primaryRefreshRate(), kSwapInterval);
  stacking_->stacker = platform::NewStacker(window_);
  platform::ExitWhenTheDisplayIsLost();
  glfwSetWindowUserPointer(window_, this);
  const auto countMove = [](GLFWwindow* w, int, int) {
    static_cast<Glfw*>(glfwGetWindowUserPointer(w))->moves_.fetch_add(1);
  };
  glfwSetWindowPosCallback(window_, countMove);
  glfwSetWindowSizeCallback(window_, countMove);
  mousePassthrough();
  insertAfterByInterval();
  LogPlatformErrors();
}

void Glfw::mousePassthrough() { platform::MousePassthrough(window_, *stacking_->stacker); }

void Glfw::insertAfterByInterval() {
  keeper_ = std::thread([stacking = stacking_, ended = &keeperEnded_] {
    auto next = std::chrono::steady_clock::now() + kKeeperPeriod;
    while (!stacking->stop.Wait(nullptr, next)) {
      stacking->insertAfter();
      // At most one tick is held: after a slow call the rhythm starts again from now.
      next = std::max(next + kKeeperPeriod, std::chrono::steady_clock::now());
    }
    ended->store(true);
  });
}

void Glfw::stopKeeper(bool onRenderThread) {
  stacking_->stop.Raise();
  if (!keeper_.joinable()) return;
  // On the render thread: a restack in progress may wait for this thread to answer
  // the window's messages (Win32 sends them across threads), so keep answering.
  if (onRenderThread) {
    while (!keeperEnded_.load()) glfwWaitEventsTimeout(0.01);
  }
  keeper_.join();
}

void Glfw::render() {
  FrameTicker ticker(refreshRatePeriod_);
  while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
    ticker.Wait();
    glfwMakeContextCurrent(window_);
    program_->Frame(window_);
  }
}

void Glfw::teardown() {
  program_->Close();
  // No restack may reach the window that glfwTerminate is about to destroy.
  stopKeeper(true);
  stacking_->hwnd.store(kNoWindow);
  glfwTerminate();
  window_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
}

void Stacking::insertAfter() { stacker->InsertAfter(hwnd.load(), zOrder.load()); }

}  // namespace exdraw::glfw
