#pragma once

namespace base {

// A position in pixels from a surface's top-left corner, y growing downwards.
struct FPoint {
  double X = 0;
  double Y = 0;
};

}  // namespace base
