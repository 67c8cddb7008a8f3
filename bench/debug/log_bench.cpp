// SPDX-License-Identifier: Apache-2.0
// Cost of the log path: a filtered line, and a line written to a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hux/hux_debug.h"
#include "support/bench_measure.h"

namespace {

volatile int g_level = 0;

// Stands for the formatting and writing a filter skips; never reached.
__attribute__((noinline)) void writeLine(const char* fmt, int value, const char* text) {
  benchmark::DoNotOptimize(fmt);
  benchmark::DoNotOptimize(value);
  benchmark::DoNotOptimize(text);
}

// The least a filtered line can cost: a hand-written filter on a volatile
// level, the same shape as HUX_LOG (a load, a compare and a branch around a
// call), so the two loops differ only in where the level lives.
void BM_FilteredLog_Baseline(benchmark::State& state) {
  xamo_bench::run(state, [&] {
    if (g_level >= 7 - hux::HUX_PRIO_DEBUG) writeLine("frame %d value %s", 7, "dropped");
    benchmark::ClobberMemory();
  });
}

void BM_FilteredLog_Ours(benchmark::State& state) {
  hux::Default::getDebugger()->mLogLevel = 0;
  xamo_bench::run(state, [&] {
    HUX_LOG(hux::HUX_PRIO_DEBUG, "frame %d value %s", 7, "dropped");
    // The level is read again every time, as another thread may change it.
    benchmark::ClobberMemory();
  });
  hux::Default::getDebugger()->mLogLevel = 3;
}

int formatAndWrite(int fd, const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  return static_cast<int>(write(fd, text, static_cast<size_t>(length)));
}

std::string baselinePath() { return std::string(XAMO_BENCH_WORK_DIR) + "/log_baseline.log"; }

void BM_WrittenLine_Baseline(benchmark::State& state) {
  int fd = open(baselinePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        formatAndWrite(fd, "[%s:%d] frame %d value %s\n", "log_bench.cpp", 60, ++i, "written"));
  }
  close(fd);
}

void BM_WrittenLine_Ours(benchmark::State& state) {
  hux::Default::getDebugger()->mLogLevel = 3;
  int i = 0;
  for (auto _ : state) {
    HUX_LOG(hux::HUX_PRIO_ERROR, "frame %d value %s", ++i, "written");
  }
}

}  // namespace

BENCHMARK(BM_FilteredLog_Baseline);
BENCHMARK(BM_FilteredLog_Ours);
BENCHMARK(BM_WrittenLine_Baseline)->UseRealTime();
BENCHMARK(BM_WrittenLine_Ours)->UseRealTime();

// The log stand-in picks its output at the first line, which the library
// writes while loading; so the file is set up before the process starts,
// by running the program again with XAMOLOG_FILE in place.
int main(int argc, char** argv) {
  if (getenv("XAMOLOG_FILE") == nullptr) {
    std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/log_ours.log";
    truncate(path.c_str(), 0);
    setenv("XAMOLOG_FILE", path.c_str(), 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
