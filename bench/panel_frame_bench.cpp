// One frame of the panel's drawing on a real GL canvas: the layout of what the server
// sent, the rectangle and the lines painted, and the driver's work finished
// (glFinish). The window and the canvas have the panel's size, as the placement gives
// them. Run under Xvfb, one answer per process so that each RSS is its own:
//
//   for a in sample line_feeds one_line short_lines; do
//     xvfb-run -a -s "-screen 0 1920x1080x24" panel_frame_bench --benchmark_filter=/$a\$
//   done
//
// Counters: rss_MiB (resident set after the frames) and peak_MiB (its high-water mark).

#include <benchmark/benchmark.h>

#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "embedded/RobotoRegular.h"
#include "internal/display/display.h"
#include "internal/widget/layout.h"
#include "internal/widget/paint.h"
#include "pkg/exdraw/glfw/gl/program.h"
#include "pkg/windows/display.h"

namespace {

// The work area the cap comes from: Xvfb's whole screen.
int64_t workAreaHeight() {
  const windows::MonitorInfo mi = windows::GetMonitorInfo(0);
  return static_cast<int64_t>(mi.WorkArea.Bottom) - mi.WorkArea.Top;
}

display::Display sample() {
  display::Display s;
  s.HostName = "WS-0042";
  s.User = "CORP\\ivanova";
  s.Ip = "10.20.30.40";
  s.Mac = "00:1A:2B:3C:4D:5E";
  s.CityPhone = "+7 (495) 123-45-67";
  s.Description = "Служба поддержки: доб. 1234\nПочта: support@example.org\nПн-Пт 9:00-18:00";
  s.FontColor = {0, 0, 0, 180};
  s.BackgroundColor = {255, 255, 255, 100};
  s.DescriptionColor = {0, 0, 0, 180};
  return s;
}

display::Display answer(const std::string& name) {
  std::string description;
  display::Display s = sample();
  description.clear();
  if (name == "line_feeds") description.assign(1 << 20, '\n');
  if (name == "one_line") description.assign(1 << 20, 'x');
  if (name == "short_lines") {
    for (int i = 0; i < 100000; ++i) description += "0123456789\n";
  }
  if (!description.empty()) s.Description = std::move(description);
  return s;
}

// From /proc/self/status, in MiB.
double statusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024;
  }
  return 0;
}

struct Surface {
  GLFWwindow* window = nullptr;
  std::shared_ptr<exdraw::gl::Program> program;
  std::shared_ptr<exdraw::gl::Canvas> canvas;
};

Surface& surface() {
  static Surface s = [] {
    Surface made;
    if (glfwInit() != GLFW_TRUE) return made;
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    made.window = glfwCreateWindow(420, 135, "", nullptr, nullptr);
    if (made.window == nullptr) return made;
    glfwMakeContextCurrent(made.window);
    auto program = exdraw::gl::Program::New(420, 135);
    if (!program.ok()) return made;
    made.program = program.value;
    made.canvas = made.program->Canvas();
    if (!made.canvas->LoadFont(embedded::RobotoRegular()).ok()) made.canvas = nullptr;
    if (made.canvas) made.canvas->SetFontSize(18);
    return made;
  }();
  return s;
}

void PanelFrame(benchmark::State& state, const std::string& name) {
  Surface& s = surface();
  if (!s.canvas) {
    state.SkipWithError("no window, context or font: is there a display?");
    return;
  }
  const display::Display shown = answer(name);
  const int64_t cap = workAreaHeight();
  // The size the placement gives the window and the canvas for this answer.
  const widget::Frame first = widget::Lay(shown, 1, cap);
  glfwSetWindowSize(s.window, static_cast<int>(first.width), static_cast<int>(first.height));
  int fbWidth = 0, fbHeight = 0;
  glfwGetFramebufferSize(s.window, &fbWidth, &fbHeight);
  s.program->CanvasBounds(0, 0, static_cast<int>(first.width), static_cast<int>(first.height));
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    const widget::Frame f = widget::Lay(shown, 1, cap);
    widget::Paint(f, *s.canvas);
    glFinish();
    benchmark::DoNotOptimize(f.height);
  }
  state.counters["height"] = static_cast<double>(first.height);
  state.counters["rss_MiB"] = statusMiB("VmRSS:");
  state.counters["peak_MiB"] = statusMiB("VmHWM:");
}

BENCHMARK_CAPTURE(PanelFrame, sample, std::string("sample"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanelFrame, line_feeds, std::string("line_feeds"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanelFrame, one_line, std::string("one_line"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PanelFrame, short_lines, std::string("short_lines"))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
