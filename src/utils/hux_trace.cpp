// SPDX-License-Identifier: Apache-2.0
// Scoped and asynchronous trace sections and counters over the atrace entry
// points of libcutils.so.
#include "hux/hux_trace.h"

#include <cstdint>

#include "hux/hux_debug.h"
#include "hux/hux_time.h"
#include "hux/hux_utils.h"
#include "internal/entry_table.h"
#include "platform/atrace.h"

namespace hux {

namespace {

constexpr const char* kTraceProperty = "vendor.xamo.algo.trace";
constexpr const char* kLogTag = "Trace";
// atrace tag bits 10 (camera) and 11 (HAL).
constexpr uint64_t kTraceCategories = 0xC00;

constexpr internal::TableReport kTraceReport = {HUX_PRIO_ERROR,
                                                internal::OpenFailureLine::kLoaderError, false};

// The atrace entry points, resolved once per process and never torn down
// (see entry_table.h). Usable exactly when `handle` is set; then every entry
// point is set too. Disabled by the property, it never opens the library.
struct TraceSymbols {
  ATRACE_ENTRIES(HUX_TABLE_FIELD)
  void* handle = nullptr;

  TraceSymbols() {
    if (getIntProperty(kTraceProperty, 0) == 0) {
      HUX_LOG(HUX_PRIO_WARN, "trace seems not enabled! please setprop %s 1", kTraceProperty);
      return;
    }
    const internal::TableEntry entries[] = {ATRACE_ENTRIES(HUX_TABLE_ENTRY)};
    handle = internal::openEntryTable(ATRACE_LIBRARY_NAME, entries,
                                      sizeof(entries) / sizeof(entries[0]), kTraceReport);
  }

  TraceSymbols(const TraceSymbols&) = delete;
  TraceSymbols& operator=(const TraceSymbols&) = delete;

  bool usable() const { return handle != nullptr; }
  // Call only on a usable table.
  bool categoryEnabled() const { return (atrace_get_enabled_tags() & kTraceCategories) != 0; }
};

const TraceSymbols& traceSymbols() {
  HUX_TABLE_NEVER_TORN_DOWN(TraceSymbols);
  static const TraceSymbols table;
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
  if (trace.categoryEnabled()) trace.atrace_begin_body(mName.c_str());
  huxAndroidLogPrint(HUX_PRIO_INFO, kLogTag, "%s scope trace...Beg", mName.c_str());
}

ScopeTrace::~ScopeTrace() {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable()) return;
  if (trace.categoryEnabled()) trace.atrace_end_body();
  float elapsedMs = static_cast<float>(TimeCounter::getUTime() - mBegTime) / 1000;
  huxAndroidLogPrint(HUX_PRIO_INFO, kLogTag, "%s scope trace...End. timecost %.2f ms",
                     mName.c_str(), elapsedMs);
}

void ScopeTrace::traceInt64Body(const std::string& name, long value) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable() || !trace.categoryEnabled()) return;
  trace.atrace_int64_body(name.c_str(), value);
}

void ScopeTrace::traceAsyncBegBody(const std::string& name, int cookie) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable() || !trace.categoryEnabled()) return;
  trace.atrace_async_begin_body(name.c_str(), cookie);
}

void ScopeTrace::traceAsyncEndBody(const std::string& name, int cookie) {
  const TraceSymbols& trace = traceSymbols();
  if (!trace.usable() || !trace.categoryEnabled()) return;
  trace.atrace_async_end_body(name.c_str(), cookie);
}

}  // namespace hux
