#pragma once

// The interface through which the rest of the system reaches the render thread: the
// action queue and the canvas. exdraw::gl::Program implements it.

#include <any>
#include <functional>
#include <memory>

#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/canvas.h"

namespace exdraw::glfw {

// Work for the render thread: runs there with the OpenGL context current and may use
// OpenGL, the canvas and GLFW's window functions. It returns a value of any type,
// usually an empty one. Whatever it captures must outlive its registration.
using Action = std::function<std::any()>;

// How long an appended action stays: one frame, or every frame for good.
enum class Run { Once, EveryFrame };

class Program {
 public:
  virtual ~Program() = default;

  // Registers the action and waits, on a condition variable, until a frame has run it;
  // returns its first result. A Run::Once action runs in exactly one frame and is then
  // gone; a Run::EveryFrame one runs in every frame for good. Fails at once, instead of waiting
  // for ever, when called on the render thread or when the render loop has ended.
  virtual base::Result<std::any> Append(Action action, Run run) = 0;

  // The current canvas (any thread). Canvases handed out earlier stay usable with
  // their own state after CanvasBounds replaces the current one.
  virtual std::shared_ptr<gl::Canvas> Canvas() = 0;

  // Render thread only: the canvas now covers w x h pixels from the window's top-left
  // corner, and a fresh canvas with default state becomes the current one. x and y
  // are the window's screen position; they do not shift the drawing.
  virtual void CanvasBounds(int x, int y, int w, int h) = 0;

  // Render thread, before each frame: whether what the actions draw would differ from
  // what is on the screen. While it says no, frames neither clear, nor run the
  // persistent actions, nor swap, and the window keeps its pixels; a once-action, a
  // newly registered one, the window system asking for a repaint, or a few seconds
  // passing draw a frame anyway. Without a check every frame draws.
  virtual void DrawOnlyOnChange(std::function<bool()> changed) { (void)changed; }
};

}  // namespace exdraw::glfw
