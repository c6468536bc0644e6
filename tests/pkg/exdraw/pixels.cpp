/*
 * Copies a drawn frame into memory and finds the bounds of its non-transparent pixels; Read needs
 * a current GL context on the calling thread.
 */
#include "pixels.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace exdraw::testing {

Pixels Pixels::Read(int width, int height) {
  Pixels p;
  p.width_ = width;
  p.height_ = height;
  std::vector<Rgba> bottomUp(static_cast<size_t>(width) * height);
  // No padding between rows, as the index arithmetic below assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  p.rows_.resize(bottomUp.size());
  for (int y = 0; y < height; ++y) {
    // With height 135, y = 0 takes source row 134.
    std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * width], width,
                &p.rows_[static_cast<size_t>(y) * width]);
  }
  return p;
}

Box Pixels::Lit() const {
  Box box;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (At(x, y).a == 0) continue;
      if (box.empty) {
        // The first hit seeds all four edges; the default zeros would pin minX and minY at 0.
        box = Box{false, x, y, x, y};
      } else {
        box.minX = std::min(box.minX, x);
        box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y);
        box.maxY = std::max(box.maxY, y);
      }
    }
  }
  return box;
}

}  // namespace exdraw::testing
