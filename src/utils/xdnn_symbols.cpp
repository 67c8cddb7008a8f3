// SPDX-License-Identifier: Apache-2.0
// Opening libxdnn.so and resolving its entry points once per process.
#include "internal/xdnn_symbols.h"

#include "hux/hux_debug.h"

namespace hux {

XDNNSymbols::XDNNSymbols() {
  const internal::TableEntry entries[] = {XDNN_RUNTIME_ENTRIES(HUX_TABLE_ENTRY)};
  constexpr internal::TableOptions options = {HUX_PRIO_ERROR, internal::OpenFailureLine::kPlain,
                                              /*reportOpened=*/false, /*lookUpOptional=*/true};
  open(XDNN_RUNTIME_LIBRARY_NAME, entries, options);
}

const XDNNSymbols* usableXdnnRuntime() {
  const XDNNSymbols* xdnn = XDNNSymbols::intance();
  if (xdnn->isValid()) return xdnn;
  HUX_LOG(HUX_PRIO_ERROR, "xdnn runtime is not available!");
  return nullptr;
}

}  // namespace hux
