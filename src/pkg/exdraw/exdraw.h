#pragma once

// Start-up of the overlay window.

#include <memory>

#include "pkg/exdraw/glfw/glfw.h"

namespace exdraw {

// Starts the render thread, which initialises GLFW, creates the window of the given
// size with its OpenGL context and the z-order keeper, builds the action queue and
// then redraws the window until it is asked to close. Returns, after waiting on a
// condition variable, once the action queue exists; the first frame may not have run
// yet. A start-up failure is logged in its own line and returned, with nothing left
// running: the caller may go on without a window and call again later.
// One host per process at a time: a second call while one runs is fatal. The returned
// host owns the render thread: WaitClosed, or the host's end, joins it.
base::Result<std::shared_ptr<glfw::Glfw>> Window(int width, int height,
                                                 gl::ProgramOptions options = {});

}  // namespace exdraw
