// SPDX-License-Identifier: Apache-2.0
// The inference runtime's entry points, resolved once per process.
#ifndef HUX_INTERNAL_XDNN_SYMBOLS_H
#define HUX_INTERNAL_XDNN_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/xdnn_runtime.h"

namespace hux {

// The table of libxdnn.so (see entry_table.h), built by the first use of the
// inference helper: the 70 entries of XDNN_RUNTIME_ENTRIES, in order. Valid
// when the library opened and every required entry resolved; optional
// entries may still be null and are tested before every call. Never torn
// down, so a release path run by a static destructor still reaches the
// runtime.
class XDNNSymbols : public internal::EntryTable<XDNNSymbols> {
 public:
  XDNN_RUNTIME_ENTRIES(HUX_TABLE_FIELD)

 private:
  friend class internal::EntryTable<XDNNSymbols>;
  XDNNSymbols();
};

// The table when it is valid, else null after the error line "xdnn runtime
// is not available!".
const XDNNSymbols* usableXdnnRuntime();

}  // namespace hux

#endif  // HUX_INTERNAL_XDNN_SYMBOLS_H
