// Scoped and asynchronous trace sections and counters over the atrace entry
// points of libcutils.so.
#include "hux/hux_trace.h"

#include <dlfcn.h>

#include <cstdint>

#include "hux/hux_debug.h"
#include "hux/hux_time.h"
#include "hux/hux_utils.h"
#include "internal/dl_symbols.h"

namespace hux {

namespace {

constexpr const char* kTraceProperty = "vendor.xamo.algo.trace";
constexpr const char* kTraceLibrary = "libcutils.so";
constexpr const char* kLogTag = "Trace";
// atrace tag bits 10 (camera) and 11 (HAL).
constexpr uint64_t kTraceCategories = 0xC00;

// The atrace entry points, resolved once per process. Usable exactly when
// `handle` is set; then every entry point is set too.
struct TraceSymbols {
  void (*begin)(const char* name) = nullptr;
  void (*end)() = nullptr;
  void (*asyncBegin)(const char* name, int32_t cookie) = nullptr;
  void (*asyncEnd)(const char* name, int32_t cookie) = nullptr;
  void (*counter)(const char* name, int64_t value) = nullptr;
  uint64_t (*enabledTags)() = nullptr;
  void* handle = nullptr;

  TraceSymbols() {
    if (getIntProperty(kTraceProperty, 0) == 0) {
      HUX_LOG(HUX_PRIO_WARN, "trace seems not enabled! please setprop %s 1", kTraceProperty);
      return;
    }
    void* library = dlopen(kTraceLibrary, RTLD_NOW);
    if (library == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "dlopen(%s) failed! dlerror %s", kTraceLibrary,
              internal::loaderError());
      return;
    }
    const internal::SymbolEntry entries[] = {
        {"atrace_begin_body", internal::symbolSlot(begin), true},
        {"atrace_end_body", internal::symbolSlot(end), true},
        {"atrace_async_begin_body", internal::symbolSlot(asyncBegin), true},
        {"atrace_async_end_body", internal::symbolSlot(asyncEnd), true},
        {"atrace_int64_body", internal::symbolSlot(counter), true},
        {"atrace_get_enabled_tags", internal::symbolSlot(enabledTags), true},
    };
    bool complete = internal::resolveSymbols(
        library, entries, sizeof(entries) / sizeof(entries[0]),
        [](const internal::SymbolEntry& entry, const char* error) {
          HUX_LOG(HUX_PRIO_ERROR, "dlsym(%s) failed! %s", entry.name, error);
        });
    if (!complete) {
      clearEntryPoints();
      dlclose(library);
      return;
    }
    handle = library;
  }

  // Runs at process exit. The table is cleared first, so a trace operation
  // from a later exit handler finds it unusable instead of calling into a
  // closed library.
  ~TraceSymbols() {
    void* library = handle;
    handle = nullptr;
    clearEntryPoints();
    if (library != nullptr) dlclose(library);
  }

  TraceSymbols(const TraceSymbols&) = delete;
  TraceSymbols& operator=(const TraceSymbols&) = delete;

  bool usable() const { return handle != nullptr; }
  // Call only on a usable table.
  bool categoryEnabled() const { return (enabledTags() & kTraceCategories) != 0; }

  void clearEntryPoints() {
    begin = nullptr;
    end = nullptr;
    asyncBegin = nullptr;
    asyncEnd = nullptr;
    counter = nullptr;
    enabledTags = nullptr;
  }
};

const TraceSymbols& traceSymbols() {
  static TraceSymbols table;
  return table;
}

}  // namespace

// The name is kept only when tracing is usable: it is read by nothing else,
// and a disabled section then costs no copy.
ScopeTrace::ScopeTrace(const std::string& name) : mBegTime(0) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable()) return;
  mName = name;
  mBegTime = TimeCounter::getUTime();
  if (trace.categoryEnabled()) trace.begin(mName.c_str());
  huxAndroidLogPrint(HUX_PRIO_INFO, kLogTag, "%s scope trace...Beg", mName.c_str());
}

ScopeTrace::~ScopeTrace() {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable()) return;
  if (trace.categoryEnabled()) trace.end();
  float elapsedMs = static_cast<float>(TimeCounter::getUTime() - mBegTime) / 1000;
  huxAndroidLogPrint(HUX_PRIO_INFO, kLogTag, "%s scope trace...End. timecost %.2f ms",
                     mName.c_str(), elapsedMs);
}

void ScopeTrace::traceInt64Body(const std::string& name, long value) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable() || !trace.categoryEnabled()) return;
  trace.counter(name.c_str(), value);
}

void ScopeTrace::traceAsyncBegBody(const std::string& name, int cookie) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable() || !trace.categoryEnabled()) return;
  trace.asyncBegin(name.c_str(), cookie);
}

void ScopeTrace::traceAsyncEndBody(const std::string& name, int cookie) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable() || !trace.categoryEnabled()) return;
  trace.asyncEnd(name.c_str(), cookie);
}

}  // namespace hux
