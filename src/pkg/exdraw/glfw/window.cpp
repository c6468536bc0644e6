#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/glfw.h"

#include "pkg/exdraw/glfw/keeper_state.h"

namespace exdraw::glfw {

Glfw::Glfw() : keeper_(std::make_shared<KeeperState>()) {}

// A host that never ran its teardown still ends its keeper.
Glfw::~Glfw() {
  stopKeeper(false);
  // Not joined by WaitClosed: the render thread holds the host until its last step, so
  // it is past its body (or is this very thread) and needs no waiting for.
  if (renderThread_.joinable()) renderThread_.detach();
}

void Glfw::AdoptRenderThread(std::thread thread) {
  std::lock_guard<std::mutex> lock(joinMu_);
  renderThread_ = std::move(thread);
}

Callbacks New(const std::shared_ptr<Glfw>& host, int width, int height) {
  host->createWindow(width, height);
  host->publish(gl::Program::New(width, height));
  return Callbacks{[host] { host->render(); }, [host] { host->teardown(); }};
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
  std::lock_guard<std::mutex> lock(joinMu_);
  if (renderThread_.joinable()) renderThread_.join();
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
