#pragma once

// The one retry rule for connecting to the display server. An X server that resets when
// its last client leaves (the default, Xvfb's too) drops a connection that arrives just
// then, and another try gets through; every connection the program opens to it (GLFW's,
// the keeper's, the display queries') goes through here.

#include <chrono>
#include <thread>

namespace sys {

inline constexpr int kConnectAttempts = 3;
inline constexpr auto kConnectPause = std::chrono::milliseconds(50);

// Calls connect() until it returns true, at most kConnectAttempts times, pausing
// between tries. Returns whether one of them succeeded.
template <class Connect>
bool RetryConnect(Connect&& connect) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
    if (connect()) return true;
  }
  return false;
}

}  // namespace sys
