#include "internal/widget/work_area.h"

#include "pkg/base/log.h"
#include "pkg/base/result.h"

namespace widget {
namespace {

bool empty(const windows::Rect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

}  // namespace

std::optional<windows::Rect> WorkArea::Read() {
  base::Result<windows::MonitorInfo> info = display_.MonitorOf(0);
  if (info.ok() && empty(info.value.WorkArea)) {
    info.err = base::Error::New("the work area is empty");
  }
  if (info.ok()) {
    lastGood_ = info.value.WorkArea;
    reported_.Forget();
    return lastGood_;
  }
  const std::string cause = "work area unavailable: " + info.err.message();
  if (lastGood_) {
    report(cause + "; the panel keeps its place");
    return lastGood_;
  }
  base::Result<windows::Rect> screen = display_.PrimaryScreen();
  if (screen.ok() && empty(screen.value)) {
    screen.err = base::Error::New("the primary monitor is empty");
  }
  if (screen.ok()) {
    report(cause + "; the panel goes to the primary monitor's corner");
    return screen.value;
  }
  report(cause + "; primary monitor unavailable: " + screen.err.message() +
         "; the panel goes to the screen's top-left corner");
  return std::nullopt;
}

void WorkArea::report(const std::string& line) {
  if (reported_.First(line)) logging::Print(line);
}

Placement PlaceIn(const std::optional<windows::Rect>& area, int64_t width) {
  if (!area) return {0, 0};
  return TopRight(area->Right, area->Top, width);
}

}  // namespace widget
