// SPDX-License-Identifier: Apache-2.0
/*
 * The platform share-buffer allocator, opened at run time from
 * libxamo.mempool.so, or from libxamo_platform_common.so when the first
 * lacks it. Buffers carry a file descriptor; a handler groups them.
 */
#ifndef HUX_PLATFORM_SHARE_BUFFERS_H
#define HUX_PLATFORM_SHARE_BUFFERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHARE_BUF_FALLBACK_LIBRARY_NAME "libxamo_platform_common.so"

#define SHARE_BUF_API __attribute__((visibility("default")))

/* A new handler, or null. */
SHARE_BUF_API void* xamoCreateShareBufAllocHandler(void);
/* Tags a handler (libxamo.mempool.so only). */
SHARE_BUF_API int setShareBufTAG(void* handler, const char* tag);
/* `record` is the address of the caller's handler field. Stores the buffer's
 * descriptor through `fd` and its address through `data`. */
SHARE_BUF_API int xamoShareBufAllocWithCache(void* record, int64_t size, int32_t cache, int* fd,
                                             void** data);
SHARE_BUF_API int xamoShareBufRelease(void* record, int* fd, void** data);
/* Around CPU access to the buffer behind `fd`. */
SHARE_BUF_API int xamoShareBufCPUSyncStart(void* handler, int32_t fd, int32_t mode, int64_t start,
                                           int64_t length);
SHARE_BUF_API int xamoShareBufCPUSyncEnd(void* handler, int32_t fd, int32_t mode, int64_t start,
                                         int64_t length);
SHARE_BUF_API int xamoReleaseShareBufAllocHandler(void* record);

#undef SHARE_BUF_API

/* X(name, required) for every entry, in the order they are resolved; the
 * optional setShareBufTAG is looked up in libxamo.mempool.so only. */
#define SHARE_BUF_ENTRIES(X)                    \
  X(xamoCreateShareBufAllocHandler, true)       \
  X(setShareBufTAG, false)                      \
  X(xamoShareBufAllocWithCache, true)           \
  X(xamoShareBufRelease, true)                  \
  X(xamoReleaseShareBufAllocHandler, true)      \
  X(xamoShareBufCPUSyncStart, true)             \
  X(xamoShareBufCPUSyncEnd, true)

#ifdef __cplusplus
}
#endif

#endif /* HUX_PLATFORM_SHARE_BUFFERS_H */
