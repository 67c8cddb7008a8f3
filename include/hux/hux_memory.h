// SPDX-License-Identifier: Apache-2.0
// Allocation from the platform memory pool, with a C-heap fallback.
//
// A MemAlloctor wraps one handle of the platform memory pool. When the caller
// gives a handle and the pool library (libxamo.mempool.so, opened once per
// process by the first allocator that has a handle) is complete, every
// allocation, release and cache synchronisation goes to the pool; otherwise
// plain allocations come from the C heap and the share-buffer form fails.
// The path is chosen from the handle and the pool library's state, neither of
// which changes after construction, so a buffer is always released on the
// path that made it. The library is never closed: an allocator used by a
// static destructor or by a thread still running at exit still reaches it.
//
// The allocator keeps no record of what it hands out: every buffer goes back
// through free() of the allocator that made it, before the pool handle is
// destroyed. Destroying the allocator releases nothing.
//
// Thread-safety: the allocator has no mutable state and takes no lock; its
// operations may be called from several threads at once and are as safe as
// the pool library or the C heap behind them.
#ifndef HUX_MEMORY_H
#define HUX_MEMORY_H

#include <string>

#include "hux/hux_export.h"

namespace hux {

class HUX_EXPORT MemAlloctor {
 public:
  // Allocator on `memPoolHandle`, which the caller keeps valid while the
  // allocator lives and which the allocator never closes. `name` and `tag`
  // are copied and passed to the pool with every allocation. A non-null
  // handle builds the pool table; when the pool library is unusable one warn
  // line says that this allocator falls back to the heap. A null handle logs
  // nothing and never touches the pool library.
  MemAlloctor(void* memPoolHandle, const std::string& name, const std::string& tag);
  // Heap-only allocator (a null pool handle).
  MemAlloctor(const std::string& name, const std::string& tag);
  // Releases the labels only; outstanding buffers stay the caller's.
  ~MemAlloctor();

  // `size` bytes from the pool, or from the C heap without a usable pool.
  // Null on failure, with no message (callers report it). A size that the
  // pool cannot express (2^31 bytes or more) is refused on the pool path, and
  // a negative size on both paths: null and one error line ("malloc size N
  // refused, the pool takes 0 to 2147483647 bytes!"), never a smaller buffer
  // than asked for.
  void* malloc(long size) const;

  // Share buffer of `size` bytes from the pool: returns its address and,
  // when `data` is not null, stores its file descriptor in `fd`, the pool's
  // handle of the buffer in `*data` and its offset within the memory behind
  // `fd` in `offset` (with a null `data` the three are left untouched). The
  // descriptor belongs to the pool; the caller must not close it. Without a
  // usable pool there is no fallback: one warn line, null, `fd` -1,
  // `offset` 0 and `*data` null. A size outside 0 .. 2^31-1 is refused with
  // one error line and the same out-values, and so is an allocation that the
  // pool fails (null address), also when `data` is null.
  void* malloc(long size, int& fd, void** data, int& offset) const;

  // Gives back a buffer from either malloc form of this allocator (pool or
  // heap, whichever made it). Null is passed on as it is.
  void free(const void* p) const;

  // Cache synchronisation around CPU access to a pool buffer that hardware
  // also uses: syncBeg before the CPU reads or writes it, syncEnd when the
  // CPU is done. Nothing happens without a usable pool.
  void syncBeg(const void* p) const;
  void syncEnd(const void* p) const;

  // The caller's pool handle; null means that the allocator has no pool.
  void* mMemPoolHandle;

 private:
  std::string mName;
  std::string mTag;
};

}  // namespace hux

#endif  // HUX_MEMORY_H
