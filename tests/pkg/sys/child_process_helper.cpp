// A child for the ChildProcess tests. CHILD_DO says what it does:
//   exit3  exits with status 3
//   env    exits 0 when CHILD_SET is "yes", CHILD_UNSET is not set, and the channel's
//          variable has left the environment once its channel is open; 1 otherwise
//   tell   sends "ab" on its channel, then exits 0
//   wait   waits until it is ended

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "pkg/sys/process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Whether the process's own environment block holds the variable: what a process it
// starts would inherit (on Windows the C runtime keeps a copy of its own).
bool inEnvironment(const char* name) {
#ifdef _WIN32
  return GetEnvironmentVariableA(name, nullptr, 0) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
#else
  return std::getenv(name) != nullptr;
#endif
}

}  // namespace

int main() {
  const char* what = std::getenv("CHILD_DO");
  const std::string_view todo = what ? what : "";
  if (todo == "exit3") return 3;
  if (todo == "env") {
    const char* set = std::getenv("CHILD_SET");
    const bool opened = sys::OpenParentChannel("CHILD_CHANNEL");
    const bool ok = set && std::string_view(set) == "yes" && !inEnvironment("CHILD_UNSET") &&
                    opened && !inEnvironment("CHILD_CHANNEL");
    return ok ? 0 : 1;
  }
  if (todo == "tell") {
    if (!sys::OpenParentChannel("CHILD_CHANNEL")) return 1;
    sys::TellParent('a');
    sys::TellParent('b');
    return 0;
  }
  if (todo == "wait") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 2;
}
