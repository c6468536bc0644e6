/*
 * Fills each shelf from left to right; the tallest padded bitmap on it decides where the next
 * begins.
 */
#include "pkg/exdraw/glfw/gl/atlas.h"

#include <algorithm>

namespace exdraw::gl {

std::optional<Atlas::Slot> Atlas::Reserve(int w, int h) {
  const int paddedW = w + 1, paddedH = h + 1;
  if (w <= 0 || h <= 0 || paddedW > size_ || paddedH > size_) return std::nullopt;
  // With size_ 10, 4 x 4 bitmaps take 5 each: two land at x 0 and 5, the third at (0, 5).
  if (cursor_ + paddedW > size_) {
    shelfTop_ += shelfHeight_;
    shelfHeight_ = 0;
    cursor_ = 0;
  }
  if (shelfTop_ + paddedH > size_) return std::nullopt;
  const Slot slot{cursor_, shelfTop_};
  cursor_ += paddedW;
  shelfHeight_ = std::max(shelfHeight_, paddedH);
  return slot;
}

void Atlas::Clear() {
  shelfTop_ = 0;
  shelfHeight_ = 0;
  cursor_ = 0;
}

}  // namespace exdraw::gl
