// SPDX-License-Identifier: Apache-2.0
// The memory-pool library's entry points, resolved once per process.
#ifndef HUX_INTERNAL_MEM_POOL_SYMBOLS_H
#define HUX_INTERNAL_MEM_POOL_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/mem_pool.h"

namespace hux {

// The table of libxamo.mempool.so (see entry_table.h), built by the first
// allocator that has a pool handle. Valid when the library and its four
// entry points were found; a missing library or entry point is logged once
// and leaves the table invalid for the rest of the process.
class MemPoolSymbols : public internal::EntryTable<MemPoolSymbols> {
 public:
  MEM_POOL_ENTRIES(HUX_TABLE_FIELD)

 private:
  friend class internal::EntryTable<MemPoolSymbols>;
  MemPoolSymbols();
};

}  // namespace hux

#endif  // HUX_INTERNAL_MEM_POOL_SYMBOLS_H
