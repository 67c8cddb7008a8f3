// SPDX-License-Identifier: Apache-2.0
// Pool allocation through MemAlloctor against the same calls made straight
// to the pool library: the allocator should add nothing measurable and
// allocate nothing itself. Heap allocations per iteration are reported as
// the counter "news" (operator new, in this binary and the pool alike).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hux/hux_memory.h"
#include "xamo_mempool_host.h"
#include "support/bench_measure.h"

namespace {

std::atomic<long> g_news{0};

void* const kPool = reinterpret_cast<void*>(0x5000);
constexpr long kSize = 1L << 20;

using AllocFn = decltype(&MemPoolAlloc);
using FreeFn = decltype(&MemPoolFree);

// The pool's own entries, from the library the allocator opened.
struct PoolEntries {
  AllocFn alloc = nullptr;
  FreeFn free = nullptr;
};

PoolEntries poolEntries() {
  PoolEntries entries;
  void* library = dlopen("libxamo.mempool.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return entries;
  entries.alloc = reinterpret_cast<AllocFn>(dlsym(library, "MemPoolAlloc"));
  entries.free = reinterpret_cast<FreeFn>(dlsym(library, "MemPoolFree"));
  dlclose(library);
  return entries;
}

void reportNews(benchmark::State& state, long before) {
  state.counters["news"] = benchmark::Counter(static_cast<double>(g_news.load() - before),
                                              benchmark::Counter::kAvgIterations);
}

void BM_PoolMalloc1MB_Ours(benchmark::State& state) {
  hux::MemAlloctor alloc(kPool, "bench", "pool");
  if (poolEntries().alloc == nullptr) {
    state.SkipWithError("the pool library is not loaded");
    return;
  }
  long before = g_news.load();
  xamo_bench::run(state, [&] {
    void* p = alloc.malloc(kSize);
    benchmark::DoNotOptimize(p);
    alloc.free(p);
  });
  reportNews(state, before);
}

void BM_PoolMalloc1MB_Baseline(benchmark::State& state) {
  hux::MemAlloctor opener(kPool, "bench", "pool");  // loads the pool library
  PoolEntries pool = poolEntries();
  if (pool.alloc == nullptr || pool.free == nullptr) {
    state.SkipWithError("the pool library is not loaded");
    return;
  }
  long before = g_news.load();
  xamo_bench::run(state, [&] {
    MemPoolBuffer buffer = {};
    int32_t reserved = 0;
    pool.alloc(kPool, static_cast<int32_t>(kSize), "bench", "pool", &buffer, 0, &reserved);
    benchmark::DoNotOptimize(buffer.addr);
    pool.free(kPool, buffer.addr);
  });
  reportNews(state, before);
}

BENCHMARK(BM_PoolMalloc1MB_Ours);
BENCHMARK(BM_PoolMalloc1MB_Baseline);

}  // namespace

// Counts every operator new of the process (the pool stand-in binds to it too).
// GCC sees a new/free pair through this replacement and warns; the pair is
// malloc/free underneath.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
