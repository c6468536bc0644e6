#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/glfw.h"

#include "pkg/base/log.h"
#include "pkg/exdraw/glfw/keeper_state.h"

namespace exdraw::glfw {

namespace {

// GLFW's state is process-wide: two render threads would share it. So is this flag; an
// atomic, nothing to destroy.
std::atomic<bool> hostRunning{false};

}  // namespace

Glfw::Glfw() : keeper_(std::make_shared<KeeperState>()) {}

base::Result<std::shared_ptr<Glfw>> Glfw::Open(int width, int height, gl::ProgramOptions options) {
  if (hostRunning.exchange(true)) logging::Fatal("exdraw: a window host is already running");
  std::shared_ptr<Glfw> host(new Glfw());
  // The render thread is one operating-system thread from start to end: GLFW and the
  // OpenGL context belong to it. It holds no owning reference to its host, so the host
  // never ends on it.
  host->renderThread_ = std::thread(
      [raw = host.get(), width, height, options] { raw->runRenderThread(width, height, options); });
  std::unique_lock<std::mutex> lock(host->mu_);
  host->changed_.wait(lock, [&] { return host->program_ != nullptr || host->startFailed_; });
  if (base::Error failed = host->startFailed_) {
    lock.unlock();
    host->renderThread_.join();
    return failed;
  }
  return host;
}

void Glfw::runRenderThread(int width, int height, gl::ProgramOptions options) {
  base::Error failed = createWindow(width, height);
  if (!failed) {
    auto program = gl::Program::New(width, height, options);
    if (program.ok()) {
      publish(std::move(program.value));
      render();
      teardown();
      hostRunning.store(false);
      return;
    }
    failed = program.err;
    destroyWindow();
  }
  // Free before Open returns: the caller may try again at once.
  hostRunning.store(false);
  {
    std::lock_guard<std::mutex> lock(mu_);
    startFailed_ = failed;
  }
  changed_.notify_all();
}

Glfw::~Glfw() {
  if (renderThread_.joinable()) {
    if (renderThread_.get_id() == std::this_thread::get_id()) {
      logging::Fatal("exdraw: the window host ended on its own render thread");
    }
    endRequested_.store(true);
    renderThread_.join();
  }
  // Teardown has stopped the keeper already; this only makes sure.
  stopKeeper(false);
}

void Glfw::publish(std::shared_ptr<gl::Program> program) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    program_ = std::move(program);
  }
  changed_.notify_all();
}

std::shared_ptr<glfw::Program> Glfw::Program() const {
  std::lock_guard<std::mutex> lock(mu_);
  return program_;
}

std::shared_ptr<glfw::Program> Glfw::WaitForProgram() const {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return program_ != nullptr; });
  return program_;
}

void Glfw::WaitClosed() const {
  {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [&] { return closed_; });
  }
  {
    std::lock_guard<std::mutex> lock(joinMu_);
    if (renderThread_.joinable()) renderThread_.join();
  }
  // The render thread has ended: nothing runs the actions any more, and letting them go
  // here, off the render thread, breaks the ring of a widget that holds its own host.
  // The queue is held across the call: the host itself may end inside it.
  const std::shared_ptr<gl::Program> program = program_;
  program->DropActions();
}

uint64_t Glfw::Moves() const { return moves_.load(); }

uint64_t Glfw::DisplayChanges() const { return displayChanges_.load(); }

uintptr_t Glfw::NativeHandle() const { return keeper_->hwnd.load(); }

base::Error Glfw::Bounds(int x, int y, int w, int h) {
  const std::shared_ptr<glfw::Program> program = Program();
  if (!program) return base::Error::New("the window is not ready");
  // Running these twice leaves the same result.
  auto placed = program->Append(
      [this, program, x, y, w, h]() -> std::any {
        program->CanvasBounds(x, y, w, h);
        glfwSetWindowPos(window_, x, y);
        glfwSetWindowSize(window_, w, h);
        return {};
      },
      Run::Once);
  return placed.err;
}

base::Error Glfw::ZOrder(intptr_t target) {
  const std::shared_ptr<glfw::Program> program = Program();
  if (!program) return base::Error::New("the window is not ready");
  auto done = program->Append(
      [this]() -> std::any {
        glfwSetWindowAttrib(window_, GLFW_FLOATING, GLFW_FALSE);
        return {};
      },
      Run::Once);
  if (done.err) return done.err;
  keeper_->zOrder.store(target);
  return {};
}

}  // namespace exdraw::glfw
