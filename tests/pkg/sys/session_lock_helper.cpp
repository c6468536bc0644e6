// Takes the session lock like an agent would, for the session lock tests.
// Usage: session_lock_helper NAME DIR WAIT_MS [handover]
// Writes DIR/state ("taken", "held" or "error: ...") and, when it took the lock, keeps
// it until DIR/release exists. With "handover" it hands the lock over first.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pkg/sys/session_lock.h"

namespace fs = std::filesystem;

namespace {

void writeState(const fs::path& dir, const std::string& state) {
  {
    std::ofstream out(dir / "state.tmp");
    out << state;
  }
  fs::rename(dir / "state.tmp", dir / "state");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string name = argv[1];
  const fs::path dir = argv[2];
  const std::chrono::milliseconds wait(std::stoi(argv[3]));
  const bool handover = argc > 4 && std::string(argv[4]) == "handover";

  sys::SessionLock lock;
  const base::Result<bool> taken = lock.Take({name, name}, wait);
  if (!taken.ok()) {
    writeState(dir, "error: " + taken.err.message());
    return 1;
  }
  if (!taken.value) {
    writeState(dir, "held");
    return 0;
  }
  if (handover) lock.HandOver();
  writeState(dir, "taken");
  while (!fs::exists(dir / "release")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}
