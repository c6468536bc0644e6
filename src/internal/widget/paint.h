#pragma once

// Paints a laid-out panel on a canvas: the rectangle, then the identity lines, then the
// information lines. Render thread, inside a frame.

#include "internal/widget/layout.h"
#include "pkg/exdraw/glfw/gl/canvas.h"

namespace widget {

void Paint(const Frame& frame, exdraw::gl::Canvas& canvas);

}  // namespace widget
