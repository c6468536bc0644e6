#include "internal/app/panel.h"

#include <algorithm>
#include <thread>

#include "buildinfo.h"
#include "embedded/RobotoRegular.h"
#include "internal/app/api/update/update.h"
#include "internal/widget/widget.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"
#include "pkg/windows/display_platform.h"

namespace app {
namespace {

constexpr double kFontSize = 18;
// How often the screen is looked at while there is no panel: a display that changes or
// comes brings the next try forward, and one that goes ends the process (X11).
constexpr auto kDisplayPoll = std::chrono::seconds(5);

// The display as a process without a window sees it: the primary screen, or none.
std::optional<windows::Rect> primaryScreen() {
  auto screen = windows::platform::System().PrimaryScreen();
  if (!screen.ok()) return std::nullopt;
  return screen.value;
}

// Waits for `pause`; true when the screen changed before it ended.
bool waitForDisplayChange(std::chrono::steady_clock::duration pause) {
  const auto deadline = std::chrono::steady_clock::now() + pause;
  const std::optional<windows::Rect> seen = primaryScreen();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(kDisplayPoll),
        deadline - now));
    if (primaryScreen() != seen) return true;
  }
}

}  // namespace

PanelRequest ParsePanelMode(const std::optional<std::string>& value) {
  if (!value) return {};
  if (*value == "fixed-function") return {PanelMode::FixedFunction, true};
  if (*value == "none") return {PanelMode::None, true};
  return {PanelMode::Drawn, false};
}

std::chrono::seconds PanelRetryPause(int failures) {
  std::chrono::seconds pause = kFirstPanelRetry;
  for (int i = 1; i < failures && pause < kLongestPanelRetry; ++i) pause *= 2;
  return std::min(pause, kLongestPanelRetry);
}

std::shared_ptr<exdraw::glfw::Glfw> OpenPanel(const std::optional<std::string>& mode,
                                              std::shared_ptr<display::Data> data) {
  const PanelRequest request = ParsePanelMode(mode);
  if (!request.known) {
    logging::Printf("panel: %s=\"%s\" names no mode; the panel is drawn as usual", kPanelVariable,
                    base::EscapeControl(*mode).c_str());
  }
  if (request.mode == PanelMode::None) {
    logging::Printf("panel: none, as %s asks; the reports and updates go on without it",
                    kPanelVariable);
    api::TrialPanelDrawn();
    // Still looking at the display: on X11 a display that goes ends the process.
    for (;;) (void)waitForDisplayChange(std::chrono::hours(24));
  }
  if (request.mode == PanelMode::FixedFunction) {
    logging::Printf("panel: the fixed-function back-end, as %s asks", kPanelVariable);
  }
  exdraw::gl::ProgramOptions options;
  options.fixedFunction = request.mode == PanelMode::FixedFunction;
  options.beforeSwap = buildinfo::TestBeforeSwap;
  for (int failures = 0;;) {
    auto panel = widget::DesktopWidget(embedded::RobotoRegular(), data, kFontSize, options);
    if (panel.ok()) {
      // The widget lives on through its drawing action; only its host is needed here.
      std::shared_ptr<exdraw::glfw::Glfw> host = widget::HostOf(*panel.value);
      api::TrialPanelDrawn();
      return host;
    }
    if (failures == 0) api::TrialPanelDrawn();
    const std::chrono::seconds pause = PanelRetryPause(++failures);
    logging::Printf(
        "panel: not available; the reports and updates go on, the panel is tried again in "
        "%lld s",
        static_cast<long long>(pause.count()));
    if (waitForDisplayChange(pause)) logging::Print("panel: the display changed; trying again");
  }
}

}  // namespace app
