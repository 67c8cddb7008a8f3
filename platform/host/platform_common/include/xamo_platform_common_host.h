// SPDX-License-Identifier: Apache-2.0
// Host stand-in of libxamo_platform_common.so: the share-buffer allocator
// entries (xamoCreateShareBufAllocHandler, xamoShareBufAllocWithCache,
// xamoShareBufRelease, xamoShareBufCPUSyncStart, xamoShareBufCPUSyncEnd,
// xamoReleaseShareBufAllocHandler of platform/share_buffers.h; no
// setShareBufTAG), with the statuses documented in xamo_mempool_host.h, and
// its own test hooks.
// Buffers are memfd-backed shared memory. State and counts are this
// library's own, apart from those of libxamo.mempool.so.
#ifndef XAMO_PLATFORM_COMMON_HOST_H
#define XAMO_PLATFORM_COMMON_HOST_H

#include <stddef.h>

#include "platform/share_buffers.h"

#define XAMO_PLATFORM_COMMON_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Outstanding share buffers and handlers.
XAMO_PLATFORM_COMMON_API int xamo_platform_common_host_outstanding_share_buffers(void);
XAMO_PLATFORM_COMMON_API int xamo_platform_common_host_outstanding_handlers(void);

// Calls of an entry point since load or the last reset, the text of its last
// call (as in xamo_mempool_host_last_call), failures armed for the next
// `times` calls (handler creation then returns null, the others `status`),
// and a reset of calls and armed failures.
XAMO_PLATFORM_COMMON_API int xamo_platform_common_host_calls(const char* entry);
XAMO_PLATFORM_COMMON_API int xamo_platform_common_host_last_call(const char* entry, char* text,
                                                                 size_t capacity);
XAMO_PLATFORM_COMMON_API void xamo_platform_common_host_fail_next(const char* entry, int times,
                                                                  int status);
XAMO_PLATFORM_COMMON_API void xamo_platform_common_host_reset_calls(void);

#ifdef __cplusplus
}
#endif

#endif  // XAMO_PLATFORM_COMMON_HOST_H
