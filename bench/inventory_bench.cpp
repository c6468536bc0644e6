// Encoding the inventory document, and one refresh of the record on this system.

#include <benchmark/benchmark.h>

#include "internal/data/pc.h"
#include "typical_record.h"

namespace {

void BM_MarshalTypicalDocument(benchmark::State& state) {
  const data::Pc pc = bench::TypicalRecord();
  size_t bytes = 0;
  for (auto _ : state) {
    base::Result<std::string> doc = data::Marshal(pc);
    // Every pass encodes the same record, so the last size stands for all of them in the counter.
    bytes = doc.value.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MarshalTypicalDocument);

void BM_UpdateOnThisSystem(benchmark::State& state) {
  // The facts and the first record are made before the loop, so that only Update is timed.
  auto facts = data::NewSystemOsFacts();
  if (!facts.ok()) {
    state.SkipWithError(facts.err.message().c_str());
    return;
  }
  base::Result<data::Pc> pc = data::NewPc(*facts.value);
  if (!pc.ok()) {
    state.SkipWithError(pc.err.message().c_str());
    return;
  }
  for (auto _ : state) {
    base::Error err = pc.value.Update(*facts.value);
    benchmark::DoNotOptimize(err);
  }
}
// Wall time, so that waiting inside Update counts as well as its own computing.
BENCHMARK(BM_UpdateOnThisSystem)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
