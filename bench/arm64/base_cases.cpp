// SPDX-License-Identifier: Apache-2.0
// The small CPU pairs: a filtered log line against a hand-written filter, a
// ScopeTrace with tracing switched off against an empty scope, and a pool
// allocation through MemAlloctor against the pool's own two calls.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include <unordered_map>

#include "arm64/insn_case.h"
#include "files/bindata_lookup.h"
#include "hux/hux_bindata.h"
#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"
#include "xamo_mempool_host.h"

namespace xamo_insn {
namespace {

// Defines four cases, each setting the library's way of doing a small job against a direct one. A
// case only holds two Setup closures; calling one prepares its state and returns the Body to be
// counted, or an empty Body after a line on stderr. What a loop needs sits in shared_ptrs captured
// by its Body, so it outlives the set-up. Values go through keep() inside the loops, so the
// compiler cannot drop the work.
volatile int g_level = 0;

// Stands for the formatting and writing a filter skips; never reached.
__attribute__((noinline)) void writeLine(const char* fmt, int value, const char* text) {
  keep(fmt);
  keep(value);
  keep(text);
}

Case filteredLog() {
  Setup ours = []() -> Body {
    // This changes the default debugger for the rest of the process; main sets up one side per
    // run, so no other case sees it.
    hux::Default::getDebugger()->mLogLevel = 0;
    return repeat([] {
      HUX_LOG(hux::HUX_PRIO_DEBUG, "frame %d value %s", 7, "dropped");
      keep(g_level);
    });
  };
  Setup baseline = []() -> Body {
    return repeat([] {
      // Nothing writes g_level, so it stays 0 and the test fails for a priority below 7. Being
      // volatile, it is still loaded on every pass.
      if (g_level >= 7 - hux::HUX_PRIO_DEBUG) writeLine("frame %d value %s", 7, "dropped");
      keep(g_level);
    });
  };
  return {"FilteredLog", "call", 1, 1000,
          "filtered HUX_LOG vs a hand-written filter on a volatile int", ours, baseline};
}

Case scopeTrace() {
  auto switchedOff = [] {
    // The trace table's outcome is fixed at its first use in the process.
    hux::setIntProperty("vendor.xamo.algo.trace", 0);
    // Makes that first use now, after the property is set, so the one-off work stays out of the
    // counted loop.
    hux::ScopeTrace settle("settle");
  };
  Setup ours = [switchedOff]() -> Body {
    switchedOff();
    auto name = std::make_shared<const std::string>("decode");
    return repeat([name] {
      hux::ScopeTrace section(*name);
      keep(name);
    });
  };
  Setup baseline = [switchedOff]() -> Body {
    switchedOff();
    auto name = std::make_shared<const std::string>("decode");
    return repeat([name] {
      keep(*name);
      keep(name);
    });
  };
  return {"ScopeTraceDisabled", "call", 1, 1000,
          "ScopeTrace with tracing off by its property vs an empty scope", ours, baseline};
}

void* const kPool = reinterpret_cast<void*>(0x5000);
constexpr long kPoolBytes = 1L << 20;

Case poolMalloc() {
  Setup ours = []() -> Body {
    auto alloc = std::make_shared<hux::MemAlloctor>(kPool, "bench", "pool");
    // One trial allocation before counting, since failing calls would otherwise be counted as real
    // work.
    void* probe = alloc->malloc(kPoolBytes);
    if (probe == nullptr) {
      fprintf(stderr, "the pool allocates nothing\n");
      return Body();
    }
    alloc->free(probe);
    return repeat([alloc] {
      void* p = alloc->malloc(kPoolBytes);
      keep(p);
      alloc->free(p);
    });
  };
  Setup baseline = []() -> Body {
    auto opener = std::make_shared<hux::MemAlloctor>(kPool, "bench", "pool");  // loads the pool
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so opener has to
    // be built first. The Body captures opener just to keep it alive.
    void* library = dlopen("libxamo.mempool.so", RTLD_NOW | RTLD_NOLOAD);
    auto poolAlloc = library ? reinterpret_cast<decltype(&MemPoolAlloc)>(dlsym(library, "MemPoolAlloc")) : nullptr;
    auto poolFree = library ? reinterpret_cast<decltype(&MemPoolFree)>(dlsym(library, "MemPoolFree")) : nullptr;
    if (poolAlloc == nullptr || poolFree == nullptr) {
      fprintf(stderr, "the pool library is not loaded\n");
      return Body();
    }
    return repeat([opener, poolAlloc, poolFree] {
      MemPoolBuffer buffer = {};
      int32_t reserved = 0;
      poolAlloc(kPool, static_cast<int32_t>(kPoolBytes), "bench", "pool", &buffer, 0, &reserved);
      keep(buffer.addr);
      poolFree(kPool, buffer.addr);
    });
  };
  return {"PoolMalloc1MB", "call", 1, 1000,
          "pool malloc+free of 1 MB through MemAlloctor vs the same two calls made to the pool",
          ours, baseline};
}

// Members are initialised in declaration order: data writes the container file, then bin is built
// from data.path, so the two must not be swapped.
struct Lookups {
  xamo_bench::BinDataLookup data;
  hux::BinData bin;
  explicit Lookups(const std::string& path) : data(xamo_bench::makeBinDataLookup(path)), bin(data.path) {}
};

std::shared_ptr<Lookups> lookups() {
  const std::string path = workPath("insn_lookup.bin");
  auto made = std::make_shared<Lookups>(path);
  unlink(path.c_str());  // the container keeps what it loaded
  return made;
}

Case binDataGet() {
  Setup ours = []() -> Body {
    auto l = lookups();
    if (l->bin.get(l->data.names[0]).data == nullptr) {
      fprintf(stderr, "BinData found nothing\n");
      return Body();
    }
    return repeat([l] {
      // One call is a pass over all 1000 names, so N = 10 means 10000 look-ups.
      for (const std::string& name : l->data.names) keep(l->bin.get(name));
    });
  };
  Setup baseline = []() -> Body {
    auto l = lookups();
    auto map = std::make_shared<std::unordered_map<std::string, hux::BinData::BinDataInfo>>();
    // Filled in file order, as the container's index is.
    for (const std::string& name : l->data.stored) map->emplace(name, l->bin.get(name));
    return repeat([l, map] {
      // No test against end() is needed: names is a shuffle of stored, from which the map was
      // filled.
      for (const std::string& name : l->data.names) keep(map->find(name)->second);
    });
  };
  return {"BinDataGet", "call", 1, 10,
          "BinData::get of 1000 names vs unordered_map<string>::find of the same names", ours,
          baseline};
}

}  // namespace

std::vector<Case> baseCases() { return {filteredLog(), scopeTrace(), poolMalloc(), binDataGet()}; }

}  // namespace xamo_insn
