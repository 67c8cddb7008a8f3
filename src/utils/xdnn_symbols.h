// SPDX-License-Identifier: Apache-2.0
// The process-wide table of the inference runtime's entry points.
//
// Built on first use (thread-safe one-time initialisation of a function-local
// static) by opening libxdnn.so and resolving the 70 entries of
// XDNN_RUNTIME_ENTRIES by name, in order; read-only afterwards, so any thread
// may call through it. Never torn down (see entry_table.h), so a release path
// run by a static destructor still reaches the runtime.
//
// The table is usable when isValid(): the library opened and every required
// entry resolved. Optional entries may still be null and are tested before
// every call; in an invalid table every entry is null.
#ifndef HUX_UTILS_XDNN_SYMBOLS_H
#define HUX_UTILS_XDNN_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/xdnn_runtime.h"

namespace hux {

class XDNNSymbols {
 public:
  // The table, built on the first call; never null.
  static const XDNNSymbols* intance();

  // The library is open and every required entry is there.
  bool isValid() const { return mLibrary != nullptr; }

  XDNNSymbols(const XDNNSymbols&) = delete;
  XDNNSymbols& operator=(const XDNNSymbols&) = delete;

  // One field per entry, named like it and typed from its prototype.
  XDNN_RUNTIME_ENTRIES(HUX_TABLE_FIELD)

 private:
  XDNNSymbols();

  void* mLibrary = nullptr;
};

// The table when it is usable, else null after the error line "xdnn runtime
// is not available!".
const XDNNSymbols* usableXdnnRuntime();

// Number of entries in the table.
constexpr int XDNN_ENTRY_COUNT = 0
#define HUX_XDNN_COUNT(name, required) +1
    XDNN_RUNTIME_ENTRIES(HUX_XDNN_COUNT)
#undef HUX_XDNN_COUNT
    ;

}  // namespace hux

#endif  // HUX_UTILS_XDNN_SYMBOLS_H
