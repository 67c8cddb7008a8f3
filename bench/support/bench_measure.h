// SPDX-License-Identifier: Apache-2.0
// The measuring loop of the CPU-bound benchmarks: the timed loop of Google
// Benchmark, then a count of the instructions one call of the body takes.
// Instruction counts do not move with the load of a shared machine, so the
// bounds of CPU-bound pairs are judged on them (docs/benchmarks.md).
//
//   void BM_Name_Ours(benchmark::State& state) {
//     ... set-up ...
//     xamo_bench::run(state, [&] { benchmark::DoNotOptimize(work()); });
//   }
//
// Where the kernel grants a hardware instruction counter (perf_event_open),
// the count is reported as the user counter "instructions" (per call). Where
// it does not (virtual machines without a PMU), scripts/bench_report.py runs
// the benchmark again under callgrind, and the count goes out as a callgrind
// dump named "xamo_bench <calls>" taken around the counted calls only.
#ifndef XAMO_BENCH_SUPPORT_BENCH_MEASURE_H
#define XAMO_BENCH_SUPPORT_BENCH_MEASURE_H

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace xamo_bench {

// Calls counted after the timed loop: enough to make the loop's own
// instructions and one-off effects (a first lookup building an index) vanish.
constexpr int kCountedCalls = 256;

// User-space instructions retired by this thread, or unavailable.
class InstructionCounter {
 public:
  static InstructionCounter& forThisThread() {
    thread_local InstructionCounter counter;
    return counter;
  }
  bool available() const { return mFd >= 0; }
  void start() {
    ioctl(mFd, PERF_EVENT_IOC_RESET, 0);
    ioctl(mFd, PERF_EVENT_IOC_ENABLE, 0);
  }
  uint64_t stop() {
    ioctl(mFd, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t count = 0;
    return read(mFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) ? count : 0;
  }
  ~InstructionCounter() {
    if (mFd >= 0) close(mFd);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;

 private:
  InstructionCounter() {
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    mFd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  int mFd = -1;
};

// Times `body` in the benchmark loop, then counts the instructions of
// `calls` more calls of it (fewer for bodies of milliseconds).
template <typename Body>
void run(benchmark::State& state, Body&& body, int calls = kCountedCalls) {
  for (auto _ : state) body();
  if (RUNNING_ON_VALGRIND) {
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < calls; ++i) body();
    char name[32];
    snprintf(name, sizeof name, "xamo_bench %d", calls);
    CALLGRIND_DUMP_STATS_AT(name);
    return;
  }
  InstructionCounter& counter = InstructionCounter::forThisThread();
  if (!counter.available()) return;
  counter.start();
  for (int i = 0; i < calls; ++i) body();
  state.counters["instructions"] = static_cast<double>(counter.stop()) / static_cast<double>(calls);
}

}  // namespace xamo_bench

#endif  // XAMO_BENCH_SUPPORT_BENCH_MEASURE_H
