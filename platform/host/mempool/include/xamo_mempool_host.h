// Host stand-in of the platform memory pool libxamo.mempool.so: its entry
// points, and the test hooks that only the stand-in has.
//
// The pool accepts any non-null pointer as a pool handle. Plain buffers
// (flag 0) come from the heap; shareable buffers (flag 1) are memfd-backed
// shared memory, so their descriptor can be mapped elsewhere and shows the
// same bytes. Share buffers of the allocator entries (xamoShareBuf*) are
// memfd-backed too. Statuses: 0 success, -EINVAL for an unknown handle,
// buffer or handler or a bad argument, -ENOMEM when memory could not be
// made, or the status a test armed with xamo_mempool_host_fail_next.
// Every entry point and hook is thread-safe.
#ifndef XAMO_MEMPOOL_HOST_H
#define XAMO_MEMPOOL_HOST_H

#include <stddef.h>
#include <stdint.h>

#define XAMO_MEMPOOL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The record MemPoolAlloc fills (48 bytes).
typedef struct XamoMemPoolBuffer {
  void* addr;      // the buffer in this process, null when nothing was allocated
  int32_t fd;      // flag 1: memfd holding the buffer; flag 0: -1
  int32_t offset;  // flag 1: the buffer's offset within the memfd; flag 0: 0
  uint64_t size;   // bytes asked for
  uint64_t reserved0;
  void* data;  // the pool's handle of the buffer
  uint64_t reserved1;
} XamoMemPoolBuffer;

// ---- pool entry points ----
// Allocates `size` bytes for `pool` into `buffer` (cleared first). `flag` 1
// makes a shareable buffer; `reserved` may be null and is not written.
XAMO_MEMPOOL_API int MemPoolAlloc(void* pool, int32_t size, const char* name, const char* tag,
                                  XamoMemPoolBuffer* buffer, int32_t flag, int32_t* reserved);
// Releases a buffer of `pool`; null is accepted and does nothing (status 0).
XAMO_MEMPOOL_API int MemPoolFree(void* pool, const void* addr);
XAMO_MEMPOOL_API int MemPoolCpuCacheSyncStart(void* pool, const void* addr);
XAMO_MEMPOOL_API int MemPoolCpuCacheSyncEnd(void* pool, const void* addr);

// ---- share-buffer entry points (also in libxamo_platform_common.so) ----
// `record` points at the caller's handler field.
XAMO_MEMPOOL_API void* xamoCreateShareBufAllocHandler(void);
XAMO_MEMPOOL_API int setShareBufTAG(void* handler, const char* tag);
XAMO_MEMPOOL_API int xamoShareBufAllocWithCache(void* record, int64_t size, int32_t cache, int* fd,
                                                void** data);
// Unmaps and closes the buffer; sets *fd to -1 and *data to null.
XAMO_MEMPOOL_API int xamoShareBufRelease(void* record, int* fd, void** data);
XAMO_MEMPOOL_API int xamoShareBufCPUSyncStart(void* handler, int32_t fd, int32_t mode,
                                              int64_t start, int64_t length);
XAMO_MEMPOOL_API int xamoShareBufCPUSyncEnd(void* handler, int32_t fd, int32_t mode, int64_t start,
                                            int64_t length);
XAMO_MEMPOOL_API int xamoReleaseShareBufAllocHandler(void* record);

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
XAMO_MEMPOOL_API int xamo_mempool_host_buffer_info(const void* addr, XamoMemPoolBuffer* buffer);

#ifdef __cplusplus
}
#endif

#endif  // XAMO_MEMPOOL_HOST_H
