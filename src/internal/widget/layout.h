#pragma once

// What the panel shows and where, worked out from the displayed values alone so that
// the drawing action only has to paint it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/display/display.h"
#include "pkg/base/color.h"
#include "pkg/base/point.h"

namespace widget {

// One positioned line: X is its left edge and Y its baseline. A line keeps at most
// kBytesPerPixel bytes per pixel of the panel's width: more than the canvas ever looks
// at (it stops after four characters, of at most four bytes each, per pixel).
struct Text {
  std::string String;
  base::FPoint Point;
};

struct Frame {
  int64_t width = 0;
  int64_t height = 0;  // grown by the phone and information lines
  base::Color background;
  std::vector<Text> info;  // identity lines and phone, in FontColor
  base::Color infoColor;
  std::vector<Text> description;  // information lines, in DescriptionColor
  base::Color descriptionColor;
};

inline constexpr int64_t kBytesPerPixel = 16;

// The scale factor for a system DPI: DPI / 96, truncated, at least 1.
int64_t ScaleFactor(int64_t systemDpi);

// The base size of the panel at a scale factor.
int64_t BaseWidth(int64_t scale);
int64_t BaseHeight(int64_t scale);

// No cap on the panel's height: for tests and tools that want the whole layout.
inline constexpr int64_t kNoHeightCap = 0;

// The font size the panel's text is drawn at.
double FontSizeAt(double fontSize, int64_t scale);

// Lays the panel out in window pixels: every position, pitch, growth and padding is
// multiplied by the scale factor, as the base size is. The height grows with the phone and the
// information lines but stops at `heightCap` (the work area's height in pixels; kNoHeightCap or
// less: unbounded, and never below the base height), and information lines whose baseline would
// fall below the panel are left out: whatever the server sends, the panel fits the screen and the
// work of a frame is bounded by the panel's size.
Frame Lay(const display::Display& shown, int64_t scale, int64_t heightCap = kNoHeightCap);

struct Placement {
  int64_t x = 0;
  int64_t y = 0;
};

// Puts the panel's top-right corner on the work area's top-right corner.
Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width);

}  // namespace widget
