#pragma once

// The render thread's action queue and the owner of the canvas's back-end.
//
// New, Frame, Draw, CanvasBounds and Close run on the render thread with the window's
// OpenGL context current; Append and Canvas on any thread (Append never on the render
// thread). Each frame polls events, clears, runs every registered action and swaps.
// Waiters block on a condition variable and wake when the frame that ran their action
// has finished its walk.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "pkg/exdraw/glfw/gl/backend.h"
#include "pkg/exdraw/glfw/gl/canvas.h"
#include "pkg/exdraw/glfw/gl/program_interface.h"

struct GLFWwindow;

namespace exdraw::gl {

// How the canvas is set up.
struct ProgramOptions {
  // The fixed-function back-end even where the context offers shaders, when it has the
  // fixed-function entry points.
  bool fixedFunction = false;
  // Called right before each buffer swap: a test variant's stand-in for a driver that
  // crashes there. None in the agent as shipped.
  void (*beforeSwap)() = nullptr;
};

class Program final : public glfw::Program {
 public:
  // Loads the OpenGL entry points of the current context, enables multisampling and
  // creates the back-end and a first canvas for (0, 0, width, height): the shader
  // back-end where the context offers OpenGL 2.1 and the shaders set up, else the
  // fixed-function one, logged in one line with why the shaders are not used. A failure
  // is logged as "failed to initialize gl package: ..." or, when neither back-end can be
  // had, "error loading gl backend: ...", and returned: the process goes on without.
  // The calling thread becomes the render thread.
  static base::Result<std::shared_ptr<Program>> New(int width, int height,
                                                    ProgramOptions options = {});
  ~Program() override;

  base::Result<std::any> Append(glfw::Action action, glfw::Run run) override;
  std::shared_ptr<gl::Canvas> Canvas() override;
  void CanvasBounds(int x, int y, int w, int h) override;
  void DrawOnlyOnChange(std::function<bool()> changed) override;

  // One frame on the window: poll events, Draw, swap buffers; or only poll, when the
  // change check says the screen is up to date.
  void Frame(GLFWwindow* window);
  // Render thread, from the window's event callbacks: the window system lost the
  // window's contents, so the next frame draws whatever the change check says.
  void RepaintRequested();
  // Clear and run the actions, without polling or swapping (the frame stays readable
  // in the back buffer).
  void Draw(GLFWwindow* window);
  // The render loop has ended: later Appends fail, waiting ones return an error, and
  // the back-end's OpenGL objects are freed while the context is still current.
  // Registrations stay; no frame runs them any more.
  void Close();
  // After the render thread has ended (and never on it): lets go of every registration
  // and of the change check, and so of whatever they hold. Their destructors run on the
  // calling thread, without the queue's lock: they may wait for threads that Append.
  void DropActions();

  // Registrations currently held; a once-action leaves none behind.
  size_t ActionCount() const;

 private:
  struct Registration {
    glfw::Action action;
    bool once = false;
    std::optional<std::any> first;  // set by the first run, under mu_
  };

  Program() = default;
  base::Error init(bool fixedFunction);
  base::Error newCanvas(int width, int height);
  void runActions();
  bool frameDue();

  std::thread::id renderThread_;
  std::shared_ptr<Backend> backend_;  // render thread only

  mutable std::mutex mu_;
  std::condition_variable ran_;
  std::map<uint64_t, std::shared_ptr<Registration>> actions_;
  uint64_t nextKey_ = 1;
  bool closed_ = false;
  std::function<bool()> pendingCheck_;  // under mu_, until the render thread takes it

  std::mutex canvasMu_;
  std::shared_ptr<gl::Canvas> canvas_;

  std::unique_ptr<Functions> gl_;
  bool opaque_ = false;  // the framebuffer has no alpha channel
  ProgramOptions options_;

  // Render thread only.
  std::function<bool()> changed_;
  bool exposed_ = false;  // the window system asked for a repaint
  int afterOnce_ = 0;     // frames still to draw after one that ran a once-action
  std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace exdraw::gl
