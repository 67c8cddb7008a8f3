// SPDX-License-Identifier: Apache-2.0
// The memory-pool library's entry points, resolved once per process.
#ifndef HUX_INTERNAL_MEM_POOL_SYMBOLS_H
#define HUX_INTERNAL_MEM_POOL_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/mem_pool.h"

namespace hux {

// Process-wide table of libxamo.mempool.so, built on the first intance()
// call (thread-safe) and read-only afterwards; never torn down (see
// entry_table.h). A missing library or entry point is logged once and leaves
// the table invalid for the rest of the process, with every entry null.
class MemPoolSymbols {
 public:
  static MemPoolSymbols* intance();

  // True when the library and all four entry points were found.
  bool isValid() const { return mLibrary != nullptr; }

  MEM_POOL_ENTRIES(HUX_TABLE_FIELD)

  MemPoolSymbols(const MemPoolSymbols&) = delete;
  MemPoolSymbols& operator=(const MemPoolSymbols&) = delete;

 private:
  MemPoolSymbols();

  void* mLibrary = nullptr;
};

}  // namespace hux

#endif  // HUX_INTERNAL_MEM_POOL_SYMBOLS_H
