// SPDX-License-Identifier: Apache-2.0
// The atrace entry points, resolved once per process.
#ifndef HUX_INTERNAL_TRACE_SYMBOLS_H
#define HUX_INTERNAL_TRACE_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/atrace.h"

namespace hux {

// The table of libcutils.so (see entry_table.h), built by the first trace
// operation. Valid when the trace property is on and all six entry points
// were found; with the property off the library is never opened.
class TraceSymbols : public internal::EntryTable<TraceSymbols> {
 public:
  ATRACE_ENTRIES(HUX_TABLE_FIELD)

  // Whether the camera or HAL atrace tag is on; call only on a valid table.
  bool categoryEnabled() const;

 private:
  friend class internal::EntryTable<TraceSymbols>;
  TraceSymbols();
};

}  // namespace hux

#endif  // HUX_INTERNAL_TRACE_SYMBOLS_H
