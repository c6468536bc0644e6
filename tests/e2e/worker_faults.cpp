// The faults a test variant's worker makes when QUORVEL_AGENT_TEST_FAULT names one,
// linked into the variants that ask for them instead of the shipped agent's none:
//   crash  a write through a null pointer at start (SIGSEGV, an access violation)
//   abort  std::abort at start
//   grow   a thread that takes and touches 640 MiB in pieces of 16 MiB within about a
//          second, then holds it idle: the memory guard's case, not the processor's
//   spin   a thread that keeps a core busy, for good

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "cmd/faults.h"

namespace faults {

void AtWorkerStart() {
  const char* fault = std::getenv("QUORVEL_AGENT_TEST_FAULT");
  const std::string_view what = fault ? fault : "";
  if (what == "crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (what == "abort") std::abort();
  if (what == "grow") {
    std::thread([] {
      constexpr size_t kStep = 16 << 20;
      for (int i = 0; i < 40; ++i) {
        std::memset(new char[kStep], 1, kStep);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }).detach();
  }
  if (what == "spin") {
    std::thread([] {
      volatile unsigned long long n = 0;
      for (;;) n = n + 1;
    }).detach();
  }
}

}  // namespace faults
