// SPDX-License-Identifier: Apache-2.0
// Host stand-in of the platform memory pool libxamo.mempool.so: the test
// hooks that only the stand-in has. Its entry points are those of the
// contracts platform/mem_pool.h and platform/share_buffers.h, including the
// share-buffer tag.
//
// The pool accepts any non-null pointer as a pool handle. Plain buffers
// (flag 0) come from the heap; shareable buffers (flag 1) are memfd-backed
// shared memory, so their descriptor can be mapped elsewhere and shows the
// same bytes; a shareable buffer's record has fd and offset, a plain one fd
// -1 and offset 0. Share buffers of the allocator entries (xamoShareBuf*) are
// memfd-backed too; xamoShareBufRelease sets *fd to -1 and *data to null,
// and MemPoolAlloc accepts a null `reserved` and never writes it. Statuses:
// 0 success, -EINVAL for an unknown handle, buffer or handler or a bad
// argument, -ENOMEM when memory could not be made, or the status a test
// armed with xamo_mempool_host_fail_next.
// Every entry point and hook is thread-safe.
#ifndef XAMO_MEMPOOL_HOST_H
#define XAMO_MEMPOOL_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "platform/mem_pool.h"
#include "platform/share_buffers.h"

#define XAMO_MEMPOOL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- test hooks ----
// Outstanding pool buffers (both flags), share buffers and handlers.
XAMO_MEMPOOL_API int xamo_mempool_host_outstanding_buffers(void);
XAMO_MEMPOOL_API int xamo_mempool_host_outstanding_share_buffers(void);
XAMO_MEMPOOL_API int xamo_mempool_host_outstanding_handlers(void);
// Live handlers that setShareBufTAG has tagged.
XAMO_MEMPOOL_API int xamo_mempool_host_tagged_handlers(void);
// MemPoolFree calls with an address the pool did not hand out to that handle.
XAMO_MEMPOOL_API int xamo_mempool_host_bad_frees(void);

// Calls of an entry point (by its name) since load or the last reset.
XAMO_MEMPOOL_API int xamo_mempool_host_calls(const char* entry);
// Text of the entry's last call, e.g.
//   "MemPoolAlloc(pool=0x1 size=64 name=n tag=t flag=0 reserved=0)"
//   "MemPoolFree(pool=0x1 addr=0x5581...)"
//   "xamoShareBufCPUSyncStart(handler=0x55... fd=7 mode=3 start=0 length=0)"
// (pointers as %p prints them, "(nil)" for null). Copies at most
// capacity - 1 characters; returns the full length, or -1 when not called.
XAMO_MEMPOOL_API int xamo_mempool_host_last_call(const char* entry, char* text, size_t capacity);
// The next `times` calls of `entry` fail: they return `status` and change
// nothing (MemPoolAlloc leaves a null address; xamoCreateShareBufAllocHandler
// returns null). times <= 0 disarms.
XAMO_MEMPOOL_API void xamo_mempool_host_fail_next(const char* entry, int times, int status);
// Forgets call counts, last calls and armed failures (not the counts of
// outstanding buffers and handlers).
XAMO_MEMPOOL_API void xamo_mempool_host_reset_calls(void);

// Offset at which later shareable pool buffers start within their memfd
// (rounded up to the page size; default 0), to show callers that honour it.
XAMO_MEMPOOL_API void xamo_mempool_host_set_share_offset(int32_t offset);
// What the pool holds for `addr`: fills the record as MemPoolAlloc did.
// Returns 0, or -EINVAL when `addr` is not an outstanding pool buffer.
XAMO_MEMPOOL_API int xamo_mempool_host_buffer_info(const void* addr, MemPoolBuffer* buffer);

#ifdef __cplusplus
}
#endif

#endif  // XAMO_MEMPOOL_HOST_H
