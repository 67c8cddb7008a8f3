// SPDX-License-Identifier: Apache-2.0
// Opening libxdnn.so and resolving its entry points once per process.
#include "utils/xdnn_symbols.h"

#include "hux/hux_debug.h"

namespace hux {

const XDNNSymbols* XDNNSymbols::intance() {
  HUX_TABLE_NEVER_TORN_DOWN(XDNNSymbols);
  static const XDNNSymbols table;
  return &table;
}

XDNNSymbols::XDNNSymbols() {
  const internal::TableEntry entries[] = {XDNN_RUNTIME_ENTRIES(HUX_TABLE_ENTRY)};
  static_assert(sizeof(entries) / sizeof(entries[0]) == XDNN_ENTRY_COUNT, "one entry per field");
  constexpr internal::TableReport report = {HUX_PRIO_ERROR, internal::OpenFailureLine::kPlain,
                                            false};
  mLibrary = internal::openEntryTable(XDNN_RUNTIME_LIBRARY_NAME, entries, XDNN_ENTRY_COUNT, report);
}

const XDNNSymbols* usableXdnnRuntime() {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  if (xdnn->isValid()) return xdnn;
  HUX_LOG(HUX_PRIO_ERROR, "xdnn runtime is not available!");
  return nullptr;
}

}  // namespace hux
