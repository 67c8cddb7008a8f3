// SPDX-License-Identifier: Apache-2.0
// Host stand-in of libxamo_platform_common.so: the share-buffer allocator
// without tags, with test hooks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "call_recorder.h"
#include "never_destroyed.h"
#include "share_buffers.h"
#include "standin_report.h"
#include "xamo_platform_common_host.h"

namespace {

// Everything the library holds; the outstanding counts go to stderr when it
// is finalised, with XAMO_STANDIN_REPORT=1.
struct PlatformCommonHost {
  xamo_host::CallRecorder recorder;
  xamo_host::ShareBuffers share{recorder};
};

xamo_host::NeverDestroyed<PlatformCommonHost> g_host_state;
PlatformCommonHost& g_host = g_host_state.get();

// Runs when the library is finalised (at exit, after every static
// destructor of the process), so the counts include their releases.
__attribute__((destructor)) void reportOutstanding() {
  xamo_host::reportWhenAsked(
      "libxamo_platform_common.so: outstanding share-buffers %d handlers %d\n",
      g_host.share.outstandingBuffers(), g_host.share.outstandingHandlers());
}

}  // namespace

#define XAMO_ENTRY extern "C" XAMO_PLATFORM_COMMON_API

XAMO_ENTRY void* xamoCreateShareBufAllocHandler(void) { return g_host.share.createHandler(); }

XAMO_ENTRY int xamoShareBufAllocWithCache(void* record, int64_t size, int32_t cache, int* fd,
                                          void** data) {
  return g_host.share.alloc(record, size, cache, fd, data);
}

XAMO_ENTRY int xamoShareBufRelease(void* record, int* fd, void** data) {
  return g_host.share.release(record, fd, data);
}

XAMO_ENTRY int xamoShareBufCPUSyncStart(void* handler, int32_t fd, int32_t mode, int64_t start,
                                        int64_t length) {
  return g_host.share.syncStart(handler, fd, mode, start, length);
}

XAMO_ENTRY int xamoShareBufCPUSyncEnd(void* handler, int32_t fd, int32_t mode, int64_t start,
                                      int64_t length) {
  return g_host.share.syncEnd(handler, fd, mode, start, length);
}

XAMO_ENTRY int xamoReleaseShareBufAllocHandler(void* record) {
  return g_host.share.releaseHandler(record);
}

extern "C" {

int xamo_platform_common_host_outstanding_share_buffers(void) {
  return g_host.share.outstandingBuffers();
}
int xamo_platform_common_host_outstanding_handlers(void) {
  return g_host.share.outstandingHandlers();
}
int xamo_platform_common_host_calls(const char* entry) { return g_host.recorder.calls(entry); }
int xamo_platform_common_host_last_call(const char* entry, char* text, size_t capacity) {
  return g_host.recorder.lastCall(entry, text, capacity);
}
void xamo_platform_common_host_fail_next(const char* entry, int times, int status) {
  g_host.recorder.failNext(entry, times, status);
}
void xamo_platform_common_host_reset_calls(void) { g_host.recorder.reset(); }

}  // extern "C"
