/*
 * Polls every 50 ms until the bound, then checks once more so that a change during the last pause
 * counts.
 */
#include "support/desktop.h"

namespace desktop_test {

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    Pause(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace desktop_test
