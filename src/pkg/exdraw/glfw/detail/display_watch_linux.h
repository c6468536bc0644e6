#pragma once

// The X display as the host's window system sees it over Xlib: the watch of its work area
// and screen, and the end of the process when the connection is lost. Not for use outside
// the host.

#include <functional>
#include <memory>
#include <string>

#include "pkg/exdraw/glfw/glfw_platform.h"

namespace exdraw::glfw::platform::detail {

// Root-window events of the display `name` (empty: $DISPLAY), on a connection and thread
// of the watch's own.
std::unique_ptr<DisplayWatch> NewX11DisplayWatch(const std::string& name,
                                                 std::function<void(DisplayEvent)> announce);

// A lost connection to the X server, on whichever Xlib connection, is one fatal line.
void ExitWhenX11DisplayIsLost();

}  // namespace exdraw::glfw::platform::detail
