#pragma once

// The panel's place in the process: how it is asked for (QUORVEL_AGENT_PANEL, set by the
// process that starts this one), and its start, tried again while it cannot be had. The
// reports and the update never wait for it: they run on their own threads meanwhile.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "internal/display/display.h"

namespace exdraw::glfw {
class Glfw;
}

namespace app {

inline constexpr char kPanelVariable[] = "QUORVEL_AGENT_PANEL";

enum class PanelMode {
  Drawn,          // the canvas's best back-end
  FixedFunction,  // the fixed-function back-end even where shaders are offered
  None,           // no window, no OpenGL
};

struct PanelRequest {
  PanelMode mode = PanelMode::Drawn;
  bool known = true;  // false: a value that names no mode, drawn as usual
};

// The variable's value as read at start (none: not set). Exact words only.
PanelRequest ParsePanelMode(const std::optional<std::string>& value);

// The pause after the panel failed to start `failures` times in a row (1 or more): 10 s,
// doubling up to 10 minutes.
inline constexpr std::chrono::seconds kFirstPanelRetry{10};
inline constexpr std::chrono::seconds kLongestPanelRetry{600};
std::chrono::seconds PanelRetryPause(int failures);

// Opens the panel and returns its host once it has been drawn. While the window, its
// context or the canvas cannot be had, it logs that the reports go on without it and
// tries again after PanelRetryPause, or sooner when the primary screen (as seen without
// a window) changes or comes. With the mode None, or an unknown one taken as usual, the
// line says so; None never returns. A version on trial counts its panel step as done
// once the panel was drawn, was asked away, or failed its first start: it is then up
// once its first report was answered.
std::shared_ptr<exdraw::glfw::Glfw> OpenPanel(const std::optional<std::string>& mode,
                                              std::shared_ptr<display::Data> data);

}  // namespace app
