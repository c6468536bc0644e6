#pragma once

// Start-up of the overlay window.

#include <memory>

#include "pkg/exdraw/glfw/glfw.h"

namespace exdraw {

// Starts the render thread, which initialises GLFW, creates the window of the given
// size with its OpenGL context and the z-order keeper, builds the action queue and
// then redraws the window until it is asked to close. Returns, after waiting on a
// condition variable, once the action queue exists; the first frame may not have run
// yet. Any start-up failure ends the process with a fatal log line.
// One host per process at a time: a second call while one runs is fatal. The returned
// host owns the render thread: WaitClosed, or the host's end, joins it.
std::shared_ptr<glfw::Glfw> Window(int width, int height);

}  // namespace exdraw
