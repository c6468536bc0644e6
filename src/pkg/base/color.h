#pragma once

#include <cstdint>

namespace base {

// Not premultiplied: R, G, B are drawn as they are and A is the opacity (255 opaque).
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace base
