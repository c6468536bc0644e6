#pragma once

// The information panel: a rectangle in the top-right corner of the primary monitor's
// work area listing the computer's identity, the support phone and the server's
// information lines, redrawn on every frame of the render thread.

#include <cstdint>
#include <memory>
#include <span>

#include "internal/display/display.h"
#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/program.h"

namespace exdraw::glfw {
class Glfw;
}

namespace widget {

class Widget;

// Opens the overlay window, places it, loads the font and registers the drawing.
// Returns once the panel has been drawn for the first time. Not on the render thread.
// A window or canvas that cannot be had is an error (its line logged by the host), with
// nothing left running.
base::Result<std::shared_ptr<Widget>> DesktopWidget(std::span<const uint8_t> font,
                                                    std::shared_ptr<display::Data> data,
                                                    double fontSize,
                                                    exdraw::gl::ProgramOptions options = {});

// The overlay window host the widget draws in.
std::shared_ptr<exdraw::glfw::Glfw> HostOf(const Widget& widget);

}  // namespace widget
