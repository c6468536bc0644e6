#pragma once

// The overlay window's GLFW hints, in one place: the host and the benchmark's bare
// window both take them, so that both get the same kind of window and context.

namespace exdraw::glfw {

// A double-buffered, transparent, floating, undecorated, fixed-size window that takes
// no focus, with a stencil buffer and no depth buffer. After glfwInit, before
// glfwCreateWindow, on the thread that creates the window.
void WindowHints();

}  // namespace exdraw::glfw
