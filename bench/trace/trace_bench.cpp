// SPDX-License-Identifier: Apache-2.0
// What a ScopeTrace costs while tracing is switched off by its property: the
// object's construction and destruction (copying and releasing its name, one
// test of the trace table) against an empty scope around the same name.
#include <benchmark/benchmark.h>

#include <string>

#include "hux/hux_trace.h"
#include "hux/hux_utils.h"
#include "support/bench_measure.h"

namespace {

void BM_ScopeTraceDisabled_Ours(benchmark::State& state) {
  const std::string name = "decode";
  xamo_bench::run(state, [&] {
    hux::ScopeTrace section(name);
    benchmark::ClobberMemory();
  });
  state.counters["ns_per_object"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScopeTraceDisabled_Baseline(benchmark::State& state) {
  const std::string name = "decode";
  xamo_bench::run(state, [&] {
    benchmark::DoNotOptimize(name);
    benchmark::ClobberMemory();
  });
  state.counters["ns_per_object"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ScopeTraceDisabled_Ours);
BENCHMARK(BM_ScopeTraceDisabled_Baseline);

int main(int argc, char** argv) {
  // The trace table's outcome is fixed at its first use in the process:
  // switch tracing off, then settle the outcome (and its one warn line)
  // before anything is timed.
  hux::setIntProperty("vendor.xamo.algo.trace", 0);
  { hux::ScopeTrace settle("settle"); }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
