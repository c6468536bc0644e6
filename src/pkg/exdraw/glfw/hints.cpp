/*
 * Sets GLFW's process-wide creation hints, which later glfwCreateWindow calls read; hints not
 * named here keep their earlier values.
 */
#include "pkg/exdraw/glfw/hints.h"

#include <GLFW/glfw3.h>

namespace exdraw::glfw {

void WindowHints() {
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  // Matters only for full-screen windows, which would otherwise iconify on losing focus.
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
}

}  // namespace exdraw::glfw
