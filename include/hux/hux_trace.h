// SPDX-License-Identifier: Apache-2.0
// Scoped sections, asynchronous sections and counters in the system trace.
//
// The trace entry points live in the platform library libcutils.so, opened on
// the first trace operation of the process and only when the system property
// "vendor.xamo.algo.trace" is non-zero at that moment. The outcome (disabled,
// failed to load, usable) is fixed for the rest of the process: a property set
// later changes nothing. A disabled or failed trace costs one test per
// operation and writes nothing after the single line of the first use.
//
// Events reach the trace only while the trace categories camera or HAL (tag
// bits 10 and 11) are enabled. No operation reports a failure or throws.
#ifndef HUX_TRACE_H
#define HUX_TRACE_H

#include <cstdint>
#include <string>

#include "hux/hux_export.h"

namespace hux {

class HUX_EXPORT ScopeTrace {
 public:
  // Opens the section `name` for the object's lifetime. When tracing is
  // usable, begins the section in the trace (categories permitting) and writes
  // "<name> scope trace...Beg" at info priority under the tag "HUX_Trace",
  // whatever the log level and the categories.
  explicit ScopeTrace(const std::string& name);
  // Ends the section and writes "<name> scope trace...End. timecost <ms> ms"
  // with the elapsed milliseconds to two decimals. Destroy the object on the
  // thread that created it: sections nest per thread.
  ~ScopeTrace();
  ScopeTrace(const ScopeTrace&) = delete;
  ScopeTrace& operator=(const ScopeTrace&) = delete;

  // Records the counter `name` with `value`. Any thread.
  static void traceInt64Body(const std::string& name, long value);
  // Begins / ends the asynchronous section `name` identified by `cookie`; the
  // two may be called on different threads.
  static void traceAsyncBegBody(const std::string& name, int cookie);
  static void traceAsyncEndBody(const std::string& name, int cookie);

 private:
  std::string mName;  // the section name; left empty while tracing is not usable
  int64_t mBegTime;  // microseconds (TimeCounter::getUTime); 0 when tracing is not usable
};

}  // namespace hux

#endif  // HUX_TRACE_H
