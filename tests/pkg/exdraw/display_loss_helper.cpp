// Opens the overlay host on $DISPLAY, says "ready" and waits for good: the test then
// takes the X server away.

#include <cstdio>
#include <thread>

#include "pkg/exdraw/exdraw.h"

int main() {
  auto host = exdraw::Window(100, 100);
  if (!host.ok()) return 1;  // the line is logged
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
