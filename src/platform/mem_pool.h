// SPDX-License-Identifier: Apache-2.0
/*
 * The platform memory pool libxamo.mempool.so, opened at run time: its four
 * pool entry points and the record MemPoolAlloc fills. The same library also
 * carries the share-buffer allocator (share_buffers.h).
 */
#ifndef HUX_PLATFORM_MEM_POOL_H
#define HUX_PLATFORM_MEM_POOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEM_POOL_LIBRARY_NAME "libxamo.mempool.so"

/* The record MemPoolAlloc fills (48 bytes, layout fixed by the pool). The
 * caller clears it before each call; reserved bytes belong to the pool. */
typedef struct MemPoolBuffer {
  void* addr;     /* the buffer in this process, null when nothing was allocated */
  int32_t fd;     /* descriptor of the memory behind a shareable buffer */
  int32_t offset; /* the buffer's offset within that memory */
  uint8_t reserved0[16];
  void* data; /* the pool's handle of the buffer */
  uint8_t reserved1[8];
} MemPoolBuffer;

#define MEM_POOL_API __attribute__((visibility("default")))

/* Allocates `size` bytes of `pool` into `buffer`. `shareable` 1 makes a
 * buffer with a descriptor (fd, offset, data filled), 0 a plain one.
 * `reserved` points at a 32-bit zero. */
MEM_POOL_API int MemPoolAlloc(void* pool, int32_t size, const char* name, const char* tag,
                              MemPoolBuffer* buffer, int32_t shareable, int32_t* reserved);
MEM_POOL_API int MemPoolFree(void* pool, const void* addr);
/* Around CPU access to a buffer that hardware also uses. */
MEM_POOL_API int MemPoolCpuCacheSyncStart(void* pool, const void* addr);
MEM_POOL_API int MemPoolCpuCacheSyncEnd(void* pool, const void* addr);

#undef MEM_POOL_API

/* X(name, required) for every pool entry, in the order they are resolved. */
#define MEM_POOL_ENTRIES(X)            \
  X(MemPoolAlloc, true)                \
  X(MemPoolFree, true)                 \
  X(MemPoolCpuCacheSyncStart, true)    \
  X(MemPoolCpuCacheSyncEnd, true)

#ifdef __cplusplus
}

static_assert(sizeof(MemPoolBuffer) == 48, "the pool writes 48 bytes");
static_assert(offsetof(MemPoolBuffer, fd) == 8 && offsetof(MemPoolBuffer, offset) == 12 &&
                  offsetof(MemPoolBuffer, data) == 32,
              "field offsets fixed by the pool library");
#endif

#endif /* HUX_PLATFORM_MEM_POOL_H */
