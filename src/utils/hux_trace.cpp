// SPDX-License-Identifier: Apache-2.0
// Scoped and asynchronous trace sections and counters over the atrace entry
// points of libcutils.so.
#include "hux/hux_trace.h"

#include <cstdint>

#include "hux/hux_debug.h"
#include "hux/hux_time.h"
#include "hux/hux_utils.h"
#include "internal/trace_symbols.h"
#include "platform/atrace.h"
#include "platform/trace_switch.h"

namespace hux {

namespace {

constexpr const char* kTraceProperty = HUX_TRACE_PROPERTY;
constexpr const char* kLogTag = "Trace";
constexpr uint64_t kTraceCategories = ATRACE_TAG_CAMERA | ATRACE_TAG_HAL;
static_assert(kTraceCategories == 0xC00, "the camera and HAL categories are tag bits 10 and 11");

}  // namespace

TraceSymbols::TraceSymbols() {
  // Read once, at construction: with the property at 0 the library is not opened, and a later
  // setprop does not change this object. The value goes through atoi, so text such as "true"
  // counts as 0.
  if (getIntProperty(kTraceProperty, 0) == 0) {
    HUX_LOG(HUX_PRIO_WARN, "trace seems not enabled! please setprop %s 1", kTraceProperty);
    return;
  }
  const internal::TableEntry entries[] = {ATRACE_ENTRIES(HUX_TABLE_ENTRY)};
  constexpr internal::TableOptions options = {HUX_PRIO_ERROR,
                                              internal::OpenFailureLine::kLoaderError,
                                              /*reportOpened=*/false, /*lookUpOptional=*/true};
  open(ATRACE_LIBRARY_NAME, entries, options);
}

// Either category is enough: with only bit 10 set, 0x400 & 0xC00 is not zero. The mask is asked
// for at each call, because a capture can start or stop while the process runs.
bool TraceSymbols::categoryEnabled() const {
  return (atrace_get_enabled_tags() & kTraceCategories) != 0;
}

// The name is kept only when tracing is usable: it is read by nothing else,
// and a disabled section then costs no copy.
ScopeTrace::ScopeTrace(const std::string& name) : mBegTime(0) {
  const TraceSymbols* trace = TraceSymbols::intance();
  if (!trace->isValid()) return;
  mName = name;
  // Taken before the begin marker and the log line, so the time reported at the end includes their
  // cost.
  mBegTime = TimeCounter::getUTime();
  if (trace->categoryEnabled()) trace->atrace_begin_body(mName.c_str());
  // Not tied to the categories: with the property on, the log lines appear even when no capture is
  // running.
  huxAndroidLogPrint(HUX_PRIO_INFO, kLogTag, "%s scope trace...Beg", mName.c_str());
}

ScopeTrace::~ScopeTrace() {
  const TraceSymbols* trace = TraceSymbols::intance();
  // Without usable tracing the constructor left the name empty and the start at 0, so there is
  // nothing to report.
  if (!trace->isValid()) return;
  // The end marker carries no name and closes the innermost open section of the calling thread, so
  // scopes must end in reverse order on the thread that began them.
  if (trace->categoryEnabled()) trace->atrace_end_body();
  // Subtracted as integers first: a float has too few digits for microseconds since 1970. A
  // difference of 1500 prints as 1.50 ms.
  float elapsedMs = static_cast<float>(TimeCounter::getUTime() - mBegTime) / 1000;
  huxAndroidLogPrint(HUX_PRIO_INFO, kLogTag, "%s scope trace...End. timecost %.2f ms",
                     mName.c_str(), elapsedMs);
}

void ScopeTrace::traceInt64Body(const std::string& name, long value) {
  const TraceSymbols* trace = TraceSymbols::intance();
  // Validity comes first, as the entry points may be called only once the table is usable. Unlike
  // the scopes, counters and asynchronous sections write no log line.
  if (!trace->isValid() || !trace->categoryEnabled()) return;
  trace->atrace_int64_body(name.c_str(), value);
}

// Name and cookie together identify the section, so sections may overlap and may end on another
// thread.
void ScopeTrace::traceAsyncBegBody(const std::string& name, int cookie) {
  const TraceSymbols* trace = TraceSymbols::intance();
  if (!trace->isValid() || !trace->categoryEnabled()) return;
  trace->atrace_async_begin_body(name.c_str(), cookie);
}

// Must be given the same name and cookie as the begin call, or the two are not matched.
void ScopeTrace::traceAsyncEndBody(const std::string& name, int cookie) {
  const TraceSymbols* trace = TraceSymbols::intance();
  if (!trace->isValid() || !trace->categoryEnabled()) return;
  trace->atrace_async_end_body(name.c_str(), cookie);
}

}  // namespace hux
