// The baseline for overlay_host: a bare GLFW window with the same hints that only
// clears, paced by the same frame timer. See overlay_host.cpp for how to run both.

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pkg/exdraw/glfw/glfw.h"
#include "pkg/exdraw/glfw/ticker.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  if (glfwInit() != GLFW_TRUE) return 1;
  // The agent's window hints, so that both get the same kind of window and context.
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  GLFWwindow* window = glfwCreateWindow(420, 135, "", nullptr, nullptr);
  if (window == nullptr) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(exdraw::glfw::kSwapInterval);

  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  exdraw::glfw::FrameTicker ticker(exdraw::glfw::FramePeriod(
      mode != nullptr ? mode->refreshRate : 0, exdraw::glfw::kSwapInterval));

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int frames = 0;
  while (std::chrono::steady_clock::now() < end) {
    ticker.Wait();
    glfwPollEvents();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glfwSwapBuffers(window);
    ++frames;
  }
  std::printf("overlay_bare_glfw: %d frames in %d s\n", frames, seconds);
  glfwTerminate();
  return 0;
}
