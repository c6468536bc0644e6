// The wall time of one Update of the inventory record on Windows (or under Wine), where
// Google Benchmark is not built: runs Update repeatedly and prints the median.
//   inventory_update_timing [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal/data/pc.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  auto facts = data::NewSystemOsFacts();
  if (!facts.ok()) {
    std::fprintf(stderr, "%s\n", facts.err.message().c_str());
    return 1;
  }
  base::Result<data::Pc> pc = data::NewPc(*facts.value);
  if (!pc.ok()) {
    std::fprintf(stderr, "NewPc: %s\n", pc.err.message().c_str());
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const base::Error err = pc.value.Update(*facts.value);
    const auto end = std::chrono::steady_clock::now();
    if (err) {
      std::fprintf(stderr, "Update: %s\n", err.message().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("Update: %d runs, median %.2f ms, min %.2f ms, max %.2f ms\n", runs,
              ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
