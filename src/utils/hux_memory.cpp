// SPDX-License-Identifier: Apache-2.0
// The memory-pool allocator and the pool library's entry-point table.
#include "hux/hux_memory.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "hux/hux_debug.h"
#include "internal/alloctor_pool.h"
#include "internal/mem_pool_symbols.h"

namespace hux {

namespace {

// Passed as the sixth argument of MemPoolAlloc. malloc(size) passes kPlainBuffer and reads back
// only the address; the overload with out-values passes kShareBuffer and also reads the
// descriptor, data pointer and offset.
constexpr int32_t kPlainBuffer = 0;
constexpr int32_t kShareBuffer = 1;

// The pool takes sizes as 32-bit integers; a larger request would be cut
// into a smaller buffer than the caller asked for.
bool fitsPool(long size) { return size >= 0 && size <= std::numeric_limits<int32_t>::max(); }

void logRefusedPoolSize(long size) {
  HUX_LOG(HUX_PRIO_ERROR, "malloc size %ld refused, the pool takes 0 to %d bytes!", size,
          std::numeric_limits<int32_t>::max());
}

}  // namespace

MemPoolSymbols::MemPoolSymbols() {
  const internal::TableEntry entries[] = {MEM_POOL_ENTRIES(HUX_TABLE_ENTRY)};
  constexpr internal::TableOptions options = {HUX_PRIO_WARN, internal::OpenFailureLine::kPlain,
                                              /*reportOpened=*/false, /*lookUpOptional=*/true};
  open(MEM_POOL_LIBRARY_NAME, entries, options);
}

// The handle is kept as given even when the pool library is unusable: nothing is decided here, and
// each later call asks internal::hasPool again whether to use the pool or the heap.
MemAlloctor::MemAlloctor(void* memPoolHandle, const std::string& name, const std::string& tag)
    : mMemPoolHandle(memPoolHandle), mName(name), mTag(tag) {
  if (mMemPoolHandle != nullptr && !MemPoolSymbols::intance()->isValid()) {
    HUX_LOG(HUX_PRIO_WARN,
            "Note! memPoolHandle %p is not usable since MemPoolSymbols::intance() is invalid! "
            "this MemAlloctor %p will use system interface to malloc memory!",
            mMemPoolHandle, static_cast<const void*>(this));
  }
}

// With a null handle the check in the other constructor stops at its first operand, so no warning
// is written and the symbol table is not consulted.
MemAlloctor::MemAlloctor(const std::string& name, const std::string& tag)
    : MemAlloctor(nullptr, name, tag) {}

// The pool handle is borrowed, and blocks still allocated are not tracked, so neither is released
// here.
MemAlloctor::~MemAlloctor() {}

void* MemAlloctor::malloc(long size) const {
  if (internal::hasPool(*this)) {
    // Checked before the cast below: where long has 64 bits, a request for 4294967300 bytes would
    // otherwise reach the pool as 4.
    if (!fitsPool(size)) {
      logRefusedPoolSize(size);
      return nullptr;
    }
    // Cleared first, so that a pool call that fills nothing in yields a null address. The status
    // is not looked at here: null is the caller's only sign of failure.
    MemPoolBuffer buffer = {};
    int32_t reserved = 0;
    MemPoolSymbols::intance()->MemPoolAlloc(mMemPoolHandle, static_cast<int32_t>(size),
                                            mName.c_str(), mTag.c_str(), &buffer, kPlainBuffer,
                                            &reserved);
    return buffer.addr;
  }
  // Cast to size_t, -1 would become the largest possible request. Zero passes, and the C library
  // may answer it with null or with a pointer that must still be freed.
  if (size < 0) {
    HUX_LOG(HUX_PRIO_ERROR, "malloc size %ld refused, the size is negative!", size);
    return nullptr;
  }
  return ::malloc(static_cast<size_t>(size));
}

// There is no fallback to the heap here, since heap memory has no descriptor to share. A missing
// pool, a refused size and a failed pool call all fall through to the common exit at the end.
void* MemAlloctor::malloc(long size, int& fd, void** data, int& offset) const {
  if (!internal::hasPool(*this)) {
    HUX_LOG(HUX_PRIO_WARN,
            "memPool is not valid, malloc ion memory failed! mMemPoolHandle %p "
            "mMemPoolLib.isValid %d",
            mMemPoolHandle, MemPoolSymbols::intance()->isValid() ? 1 : 0);
  } else if (!fitsPool(size)) {
    logRefusedPoolSize(size);
  } else {
    MemPoolBuffer buffer = {};
    int32_t reserved = 0;
    int status = MemPoolSymbols::intance()->MemPoolAlloc(
        mMemPoolHandle, static_cast<int32_t>(size), mName.c_str(), mTag.c_str(), &buffer,
        kShareBuffer, &reserved);
    // The address decides success; the status only goes into the log line.
    if (buffer.addr != nullptr) {
      // A null `data` asks for the address alone: on success `fd` and `offset` then keep the
      // caller's values, while a failure sets them in either case.
      if (data != nullptr) {
        fd = buffer.fd;
        *data = buffer.data;
        offset = buffer.offset;
      }
      return buffer.addr;
    }
    // The cleared record would hand out descriptor 0, one the caller may
    // close: a failed pool gives the out-values of every other failure.
    HUX_LOG(HUX_PRIO_ERROR, "MemPoolAlloc of %ld bytes failed! ret %d", size, status);
  }
  fd = -1;
  offset = 0;
  if (data != nullptr) *data = nullptr;
  return nullptr;
}

// The block must go back the way it came, so hasPool has to give the same answer here as when the
// block was allocated. Plain and shared pool blocks are freed by the same call.
void MemAlloctor::free(const void* p) const {
  if (internal::hasPool(*this)) {
    MemPoolSymbols::intance()->MemPoolFree(mMemPoolHandle, p);
    return;
  }
  ::free(const_cast<void*>(p));
}

// Does nothing without a pool, so callers can bracket their accesses the same way for heap blocks.
void MemAlloctor::syncBeg(const void* p) const {
  if (internal::hasPool(*this)) {
    MemPoolSymbols::intance()->MemPoolCpuCacheSyncStart(mMemPoolHandle, p);
  }
}

void MemAlloctor::syncEnd(const void* p) const {
  if (internal::hasPool(*this)) {
    MemPoolSymbols::intance()->MemPoolCpuCacheSyncEnd(mMemPoolHandle, p);
  }
}

}  // namespace hux
