/*
 * Passes the requested size to Glfw::Open and returns its host.
 */
#include "pkg/exdraw/exdraw.h"

namespace exdraw {

std::shared_ptr<glfw::Glfw> Window(int width, int height) {
  return glfw::Glfw::Open(width, height);
}

}  // namespace exdraw
