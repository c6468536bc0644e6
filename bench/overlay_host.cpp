// The overlay host under a load like the panel's: one translucent rectangle and four
// lines of text, redrawn every frame, in the top-right corner of the work area.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/time -v overlay_host 30
//   xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/time -v overlay_bare_glfw 30
//
// Compare "User time" and "System time". Both print the frames they drew.

#include <GLFW/glfw3.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "embedded/RobotoRegular.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/windows/display.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  constexpr int kWidth = 420, kHeight = 135;

  auto opened = exdraw::Window(kWidth, kHeight);
  if (!opened.ok()) return 1;  // the line is logged
  const auto host = opened.value;
  if (auto err = host->ZOrder(exdraw::glfw::kBottom)) {
    std::fprintf(stderr, "z-order: %s\n", err.message().c_str());
    return 1;
  }
  const windows::MonitorInfo monitor = windows::GetMonitorInfo(0);
  if (auto err =
          host->Bounds(monitor.WorkArea.Right - kWidth, monitor.WorkArea.Top, kWidth, kHeight)) {
    std::fprintf(stderr, "bounds: %s\n", err.message().c_str());
    return 1;
  }
  auto canvas = host->Program()->Canvas();
  if (auto err = canvas->LoadFont(embedded::RobotoRegular())) {
    std::fprintf(stderr, "font: %s\n", err.message().c_str());
    return 1;
  }
  canvas->SetFontSize(18);

  static std::atomic<int> frames{0};
  const char* lines[] = {"Имя компьютера: WS-0042", "Имя пользователя: CORP\\ivanova",
                         "IP-Адрес: 10.20.30.40", "MAC-Адрес: 00:1A:2B:3C:4D:5E"};
  auto drawn = host->Program()->Append(
      [canvas, lines]() -> std::any {
        canvas->SetFillColor({255, 255, 255, 100});
        canvas->FillRect(0, 0, kWidth, kHeight);
        canvas->SetFillColor({0, 0, 0, 180});
        for (int i = 0; i < 4; ++i) canvas->FillText(lines[i], {12, 30.0 + 30 * i});
        ++frames;
        return {};
      },
      exdraw::glfw::Run::EveryFrame);
  if (!drawn.ok()) return 1;

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("overlay_host: %d frames in %d s\n", frames.load(), seconds);

  // An orderly end, so that no library's exit-time cleanup runs under the render loop. A
  // loop that has ended already takes no request, and needs none.
  (void)host->Program()->Append(
      []() -> std::any {
        glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
        return {};
      },
      exdraw::glfw::Run::Once);
  host->WaitClosed();
  return 0;
}
