#pragma once

// Reading back what OpenGL drew, top row first.

#include <cstdint>
#include <ostream>
#include <vector>

namespace exdraw::testing {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
  }
};

// The pixels whose alpha is not zero lie within [minX, maxX] x [minY, maxY].
struct Box {
  bool empty = true;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
};

class Pixels {
 public:
  // glReadPixels of the current read buffer (the back buffer), w x h from the bottom
  // left, turned so that row 0 is the top row.
  static Pixels Read(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba At(int x, int y) const { return rows_[static_cast<size_t>(y) * width_ + x]; }
  Box Lit() const;
  bool AllTransparent() const { return Lit().empty; }
  friend bool operator==(const Pixels&, const Pixels&) = default;

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgba> rows_;
};

}  // namespace exdraw::testing
