#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/gl/program.h"

#include <utility>
#include <vector>

#include "pkg/base/log.h"
#include "pkg/base/strings.h"

namespace exdraw::gl {

base::Result<std::shared_ptr<Program>> Program::New(int width, int height, ProgramOptions options) {
  std::shared_ptr<Program> program(new Program());
  program->renderThread_ = std::this_thread::get_id();
  program->options_ = options;
  if (base::Error err = program->init(options.fixedFunction)) {
    logging::Printf("failed to initialize gl package: %s\n", err.message().c_str());
    return err;
  }
  if (base::Error err = program->newCanvas(width, height)) {
    logging::Printf("error loading gl backend: %s\n", err.message().c_str());
    return err;
  }
  return program;
}

Program::~Program() = default;

base::Error Program::init(bool fixedFunction) {
  auto functions = LoadFunctions();
  if (!functions.ok()) return functions.err;
  gl_ = std::make_unique<Functions>(functions.value);
  if (fixedFunction && gl_->fixedFunction && gl_->best == Pipeline::Shaders) {
    gl_->best = Pipeline::FixedFunction;
    gl_->noShaders = "the fixed-function back-end was asked for";
  }
  // Without multisample buffers (none are requested) this changes nothing; it
  // starts to matter if a future window asks for them. OpenGL 1.1 has no such switch.
  if (gl_->best == Pipeline::Shaders) gl_->Enable(GL_MULTISAMPLE);
  GLint alphaBits = 0;
  gl_->GetIntegerv(GL_ALPHA_BITS, &alphaBits);
  opaque_ = alphaBits <= 0;
  return {};
}

base::Error Program::newCanvas(int width, int height) {
  auto chosen = ChooseBackend(*gl_, 0, 0, width, height);
  if (!chosen.ok()) return chosen.err;
  backend_ = std::move(chosen.value.backend);
  backend_->SetOpaque(opaque_);
  // The driver's own words, when it gave any, stay on the one line.
  const std::string why = chosen.value.noShaders.empty()
                              ? ""
                              : "; no shaders: " + base::EscapeControl(chosen.value.noShaders);
  logging::Printf("canvas: %s back-end, OpenGL %s%s%s",
                  backend_->pipeline() == Pipeline::Shaders ? "shader" : "fixed-function",
                  gl_->version.c_str(), opaque_ ? ", no alpha channel: drawn opaque" : "",
                  why.c_str());
  canvas_ = std::make_shared<gl::Canvas>(backend_);
  return {};
}

std::shared_ptr<Canvas> Program::Canvas() {
  std::lock_guard<std::mutex> lock(canvasMu_);
  return canvas_;
}

void Program::CanvasBounds(int x, int y, int w, int h) {
  backend_->SetBounds(x, y, w, h);
  auto fresh = std::make_shared<gl::Canvas>(backend_);
  std::lock_guard<std::mutex> lock(canvasMu_);
  canvas_ = std::move(fresh);
}

base::Result<std::any> Program::Append(glfw::Action action, glfw::Run run) {
  if (std::this_thread::get_id() == renderThread_) {
    return base::Error::New(
        "Append called on the render thread: it would wait for a frame that cannot come");
  }
  auto registration = std::make_shared<Registration>();
  registration->action = std::move(action);
  registration->once = run == glfw::Run::Once;

  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) return base::Error::New("the render loop has ended");
  const uint64_t key = nextKey_++;
  actions_.emplace(key, registration);
  ran_.wait(lock, [&] { return registration->first.has_value() || closed_; });
  if (!registration->first) {
    if (registration->once) actions_.erase(key);
    return base::Error::New("the render loop has ended");
  }
  return std::move(*registration->first);
}

namespace {
// A frame is drawn at least this often even when nothing changed: a repaint request
// lost on the way costs at most this long.
constexpr auto kRedrawAtLeastEvery = std::chrono::seconds(5);
// A once-action may move or resize the window, which the window system carries out
// after the frame: the frames that follow draw too, whether or not a repaint request
// comes through for the lost contents.
constexpr int kFramesDrawnAfterOnceAction = 3;
}  // namespace

void Program::Frame(GLFWwindow* window) {
  glfwPollEvents();
  if (!frameDue()) return;
  Draw(window);
  if (options_.beforeSwap != nullptr) options_.beforeSwap();
  glfwSwapBuffers(window);
}

void Program::DrawOnlyOnChange(std::function<bool()> changed) {
  // Any thread: the render thread takes it over before its next frame.
  std::lock_guard<std::mutex> lock(mu_);
  pendingCheck_ = std::move(changed);
}

void Program::RepaintRequested() { exposed_ = true; }

bool Program::frameDue() {
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (pendingCheck_) changed_ = std::move(pendingCheck_);
    for (const auto& entry : actions_) {
      if (entry.second->once) afterOnce_ = kFramesDrawnAfterOnceAction + 1;
      if (entry.second->once || !entry.second->first) due = true;
    }
  }
  if (afterOnce_ > 0) {
    --afterOnce_;
    due = true;
  }
  const auto now = std::chrono::steady_clock::now();
  // The check runs every frame, even when the frame is due anyway, so that it can keep
  // its own rhythm.
  if (!changed_ || changed_()) due = true;
  if (exposed_ || now - lastDrawn_ >= kRedrawAtLeastEvery) due = true;
  if (due) {
    exposed_ = false;
    lastDrawn_ = now;
  }
  return due;
}

void Program::Draw(GLFWwindow* window) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  backend_->SetFramebufferHeight(height);
  backend_->ClearFrame();
  runActions();
}

void Program::runActions() {
  std::vector<std::pair<uint64_t, std::shared_ptr<Registration>>> due;
  {
    std::lock_guard<std::mutex> lock(mu_);
    due.assign(actions_.begin(), actions_.end());
  }
  // No lock is held while an action runs: actions may hand work to other threads
  // that Append in turn.
  for (auto& [key, registration] : due) {
    std::any result = registration->action();
    std::lock_guard<std::mutex> lock(mu_);
    if (!registration->first) registration->first = std::move(result);
    if (registration->once) actions_.erase(key);
  }
  ran_.notify_all();
}

void Program::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  ran_.notify_all();
  backend_->Release();
}

void Program::DropActions() {
  std::map<uint64_t, std::shared_ptr<Registration>> actions;
  std::function<bool()> pending;
  {
    std::lock_guard<std::mutex> lock(mu_);
    actions.swap(actions_);
    pending.swap(pendingCheck_);
  }
  // The render thread is gone: its own check is this thread's to drop.
  std::function<bool()> check = std::move(changed_);
  changed_ = nullptr;
}

size_t Program::ActionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return actions_.size();
}

}  // namespace exdraw::gl
