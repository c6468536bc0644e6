#pragma once

// Pieces of the X11 display side, kept free of X so that they can be tested with plain
// values.

#include "pkg/windows/display.h"

namespace windows::detail {

// The value of "Xft.dpi" in a resource-manager string; 0 when absent or unusable.
int XftDpi(const char* resources);
// The monitor narrowed to the current desktop's _NET_WORKAREA entry (x, y, w, h per
// desktop); the monitor itself when there is no usable entry or they do not overlap.
Rect WorkAreaOf(Rect monitor, const long* workAreas, unsigned long count, long desktop);

}  // namespace windows::detail
