#pragma once

// What the panel shows and where, worked out from the displayed values alone so that
// the drawing action only has to paint it.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/app/display.h"
#include "pkg/base/color.h"
#include "pkg/base/point.h"

namespace widget {

// One positioned line: X is its left edge and Y its baseline.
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

// The scale factor for a system DPI: DPI / 96, truncated, at least 1.
int64_t ScaleFactor(int64_t systemDpi);

// The base size of the panel at a scale factor.
int64_t BaseWidth(int64_t scale);
int64_t BaseHeight(int64_t scale);

// The frame for one snapshot of the display data.
Frame Lay(const app::Display& shown, int64_t scale);

struct Placement {
  int64_t x = 0;
  int64_t y = 0;
};

// Puts the panel's top-right corner on the work area's top-right corner.
Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width);

}  // namespace widget
