// SPDX-License-Identifier: Apache-2.0
// Whether an allocator allocates from the memory pool.
#ifndef HUX_INTERNAL_ALLOCTOR_POOL_H
#define HUX_INTERNAL_ALLOCTOR_POOL_H

#include "hux/hux_memory.h"
#include "internal/mem_pool_symbols.h"

namespace hux {
namespace internal {

// True when `alloctor` has a pool handle and the pool table is valid: the
// test every MemAlloctor operation makes before it picks the pool or the
// heap, so whoever asks gets the same answer as the allocator acts on. The
// handle is tested first, so a heap-only allocator never builds the table.
// Not a member: one of the exported class would be called through the symbol
// table on every allocation.
inline bool hasPool(const MemAlloctor& alloctor) {
  return alloctor.mMemPoolHandle != nullptr && MemPoolSymbols::intance()->isValid();
}

}  // namespace internal
}  // namespace hux

#endif  // HUX_INTERNAL_ALLOCTOR_POOL_H
