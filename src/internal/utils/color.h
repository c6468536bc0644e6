#pragma once

#include <cstdint>
#include <string_view>

#include "pkg/base/result.h"

namespace utils {

// Not premultiplied: R, G, B are drawn as they are and A is the opacity (255 opaque).
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// A position in pixels from the panel's top-left corner, y growing downwards.
struct FPoint {
  double X = 0;
  double Y = 0;
};

// Reads a colour text ("#rgb", "#rrggbb", "#rrggbbaa", or the same with a leading
// "0x") over `current`: only what the text supplies is overwritten, so the value is
// always a complete colour, also when err reports where the text stopped fitting.
base::Result<Color> ParseHex(std::string_view text, Color current);

}  // namespace utils
