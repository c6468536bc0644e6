#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/glfw.h"

#include <algorithm>
#include <thread>

#include "pkg/base/log.h"
#include "pkg/exdraw/glfw/errors.h"
#include "pkg/exdraw/glfw/hints.h"
#include "pkg/exdraw/glfw/keeper_state.h"
#include "pkg/exdraw/glfw/ticker.h"
#include "pkg/sys/connect.h"

namespace exdraw::glfw {

namespace {

constexpr int kDefaultRefreshRate = 60;
constexpr auto kKeeperPeriod = std::chrono::seconds(1);
// A failure is logged in its own line and returned; GLFW is then not initialised.
base::Error initGlfw() {
  InstallErrorCallback();
  GlfwError err;
  bool hopeless = false;
  const bool ended = sys::RetryConnect([&] {
    if (glfwInit() == GLFW_TRUE) return true;
    err = LastError();
    // Only a platform error can be the display connection, worth another try.
    hopeless = err.code != GLFW_PLATFORM_ERROR;
    return hopeless;
  });
  if (ended && !hopeless) return {};
  logging::Printf("failed to initialize glfw package: %s\n", err.String().c_str());
  return base::Error::New(err.String());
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

base::Error Glfw::createWindow(int width, int height) {
  if (base::Error err = initGlfw()) return err;
  WindowHints();
  window_ = glfwCreateWindow(width, height, "", nullptr, nullptr);
  if (window_ == nullptr) {
    const GlfwError err = LastError();
    glfwTerminate();
    logging::Printf("failed to create window: %s\n", err.String().c_str());
    return base::Error::New(err.String());
  }
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(kSwapInterval);
  keeper_->system = platform::NewWindowSystem(window_);
  keeper_->hwnd.store(keeper_->system->NativeHandle(window_));
  refreshRatePeriod_ = FramePeriod(primaryRefreshRate(), kSwapInterval);
  keeper_->system->ExitWhenTheDisplayIsLost();
  glfwSetWindowUserPointer(window_, this);
  const auto countMove = [](GLFWwindow* w, int, int) {
    static_cast<Glfw*>(glfwGetWindowUserPointer(w))->moves_.fetch_add(1);
  };
  glfwSetWindowPosCallback(window_, countMove);
  glfwSetWindowSizeCallback(window_, countMove);
  // The window's user pointer is the host's alone: the program hears of lost contents
  // through the host.
  glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) {
    static_cast<Glfw*>(glfwGetWindowUserPointer(w))->repaintRequested();
  });
  mousePassthrough();
  insertAfterByInterval();
  displayWatch_ = keeper_->system->WatchDisplay(
      window_, [this](platform::DisplayEvent event) { displayEvent(event); });
  LogPlatformErrors();
  return {};
}

void Glfw::displayEvent(platform::DisplayEvent event) {
  displayChanges_.fetch_add(1);
  if (event == platform::DisplayEvent::ShellRestarted) {
    keeper_->restackNow.store(true);
    keeper_->stop.Poke();
  }
}

void Glfw::mousePassthrough() { keeper_->system->MousePassthrough(window_); }

void Glfw::insertAfterByInterval() {
  keeperThread_ = std::thread([keeper = keeper_, ended = &keeperEnded_] {
    auto next = std::chrono::steady_clock::now() + kKeeperPeriod;
    const auto restackNow = [&] { return keeper->restackNow.load(); };
    while (!keeper->stop.Wait(restackNow, next)) {
      keeper->restackNow.store(false);
      keeper->insertAfter();
      // At most one tick is held: after a slow call the rhythm starts again from now.
      next = std::max(next + kKeeperPeriod, std::chrono::steady_clock::now());
    }
    ended->store(true);
  });
}

void Glfw::stopKeeper(bool onRenderThread) {
  keeper_->stop.Raise();
  if (!keeperThread_.joinable()) return;
  // On the render thread: a restack in progress may wait for this thread to answer
  // the window's messages (Win32 sends them across threads), so keep answering.
  if (onRenderThread) {
    while (!keeperEnded_.load()) glfwWaitEventsTimeout(0.01);
  }
  keeperThread_.join();
}

void Glfw::render() {
  FrameTicker ticker(refreshRatePeriod_);
  while (glfwWindowShouldClose(window_) == GLFW_FALSE && !endRequested_.load()) {
    ticker.Wait();
    glfwMakeContextCurrent(window_);
    program_->Frame(window_);
  }
}

void Glfw::repaintRequested() {
  // Render thread, while a frame polls: the program was published before the loop.
  if (const std::shared_ptr<gl::Program> program = program_) program->RepaintRequested();
}

void Glfw::destroyWindow() {
  displayWatch_.reset();  // no announcement may reach a host past its window
  // No restack may reach the window that glfwTerminate is about to destroy.
  stopKeeper(true);
  keeper_->hwnd.store(kNoWindow);
  glfwTerminate();
  window_ = nullptr;
}

void Glfw::teardown() {
  displayWatch_.reset();
  program_->Close();
  destroyWindow();
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
}

void KeeperState::insertAfter() { system->InsertAfter(hwnd.load(), zOrder.load()); }

}  // namespace exdraw::glfw
