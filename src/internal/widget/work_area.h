#pragma once

// Where the panel goes when the display cannot say: a failed work-area query must not
// put the panel off-screen, nor fill the log with one line a second.

#include <optional>
#include <string>

#include "internal/widget/layout.h"
#include "pkg/base/said_causes.h"
#include "pkg/windows/display.h"
#include "pkg/windows/display_platform.h"

namespace widget {

// The primary monitor's work area, read anew on every call. When the query fails (or
// gives an empty area), the last good area stands in; when there never was one, the
// primary monitor's whole rectangle; when that query fails too, nothing. Each cause is
// logged once, and again only when it changes or after the query answered again.
// One thread at a time.
class WorkArea {
 public:
  explicit WorkArea(windows::platform::DisplaySystem& display) : display_(display) {}

  std::optional<windows::Rect> Read();

 private:
  void report(const std::string& line);

  windows::platform::DisplaySystem& display_;
  std::optional<windows::Rect> lastGood_;
  base::SaidCauses reported_;  // the line logged for the current failure
};

// The panel's top-right corner on the area's; with no area, the top-left corner of the
// screen, which lies on the primary monitor.
Placement PlaceIn(const std::optional<windows::Rect>& area, int64_t width);

}  // namespace widget
