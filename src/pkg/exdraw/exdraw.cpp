#include "pkg/exdraw/exdraw.h"

namespace exdraw {

base::Result<std::shared_ptr<glfw::Glfw>> Window(int width, int height,
                                                 gl::ProgramOptions options) {
  return glfw::Glfw::Open(width, height, options);
}

}  // namespace exdraw
