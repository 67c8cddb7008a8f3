// SPDX-License-Identifier: Apache-2.0
// Host stand-in of libxamo.mempool.so: the memory pool and the share-buffer
// allocator entries, with test hooks. Builds with XAMO_MEMPOOL_OMIT_<ENTRY>
// defined leave that entry out (variants for the failure tests).
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "call_recorder.h"
#include "never_destroyed.h"
#include "share_buffers.h"
#include "standin_report.h"
#include "shared_memory.h"
#include "xamo_mempool_host.h"

// Backs the C entry points of the memory pool and of the share-buffer allocator with ordinary
// process memory, so that callers can be exercised on a host. Each extern "C" function forwards to
// one global state object, which holds a call recorder, the pool and the share-buffer table. Pool
// operations first pass through the recorder, which notes the call and may order a failure, and
// then consult a mutex-guarded map from address to buffer. The test hooks read or adjust that same
// state, and the outstanding counts can be reported when the library is finalised.
static_assert(sizeof(MemPoolBuffer) == 48, "the pool record is 48 bytes");

namespace {

// Owns the pool's buffers, keyed by the address handed out. A pool handle is never dereferenced;
// it is stored with the buffer and compared on later calls.
class PoolBuffers {
 public:
  explicit PoolBuffers(xamo_host::CallRecorder& recorder) : mRecorder(recorder) {}

  // The size is checked to be positive before it is widened to size_t, so a negative value cannot
  // turn into a huge request. A null `reserved` is logged as -1.
  int alloc(void* pool, int32_t size, const char* name, const char* tag, MemPoolBuffer* record,
            int32_t flag, int32_t* reserved) {
    int failure = 0;
    bool fail = mRecorder.record("MemPoolAlloc", &failure,
                                 "pool=%p size=%d name=%s tag=%s flag=%d reserved=%d", pool, size,
                                 name != nullptr ? name : "(null)", tag != nullptr ? tag : "(null)",
                                 flag, reserved != nullptr ? *reserved : -1);
    if (record == nullptr) return -EINVAL;
    // Cleared ahead of the failure and argument checks, so those early returns leave a null
    // address in the record.
    memset(record, 0, sizeof(*record));
    if (fail) return failure;
    if (pool == nullptr || size <= 0 || (flag != 0 && flag != 1)) return -EINVAL;

    Buffer buffer;
    buffer.pool = pool;
    buffer.size = static_cast<size_t>(size);
    if (flag == 1) {
      size_t offset = mShareOffset;
      // The mapping covers the offset as well as the buffer: with offset 4096 and size 64 it asks
      // for 4160 bytes, and the caller's address is base + 4096.
      if (!xamo_host::createSharedMemory("xamo.mempool", offset + buffer.size, &buffer.memory)) {
        return -ENOMEM;
      }
      buffer.addr = static_cast<char*>(buffer.memory.base) + offset;
      buffer.offset = static_cast<int32_t>(offset);
    } else {
      buffer.addr = ::malloc(buffer.size);
      if (buffer.addr == nullptr) return -ENOMEM;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    auto placed = mBuffers.emplace(buffer.addr, buffer).first;
    // Filled from the map's entry, not the local `buffer`, because the record's data pointer must
    // outlive this call.
    fill(placed->second, record);
    return 0;
  }

  // An armed failure returns before the map is touched, so the buffer stays outstanding and can be
  // freed later. Freeing null succeeds and is not counted as a bad free. Inside this class a plain
  // free would name this method, hence the `::` on the heap call.
  int free(void* pool, const void* addr) {
    int failure = 0;
    if (mRecorder.record("MemPoolFree", &failure, "pool=%p addr=%p", pool, addr)) return failure;
    if (addr == nullptr) return 0;
    Buffer buffer;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      auto found = mBuffers.find(addr);
      if (found == mBuffers.end() || found->second.pool != pool) {
        ++mBadFrees;
        return -EINVAL;
      }
      buffer = found->second;
      // The entry goes before the memory does: once released, the address may be handed to a
      // concurrent alloc, whose emplace would not replace an entry still present.
      mBuffers.erase(found);
    }
    // The descriptor tells the two kinds apart: heap buffers keep the default -1.
    if (buffer.memory.fd >= 0) {
      xamo_host::destroySharedMemory(&buffer.memory);
    } else {
      ::free(buffer.addr);
    }
    return 0;
  }

  // Serves both cache-sync entries; `entry` keeps their counts and armed failures separate. It
  // only checks that the address belongs to the pool, and a mismatch does not raise the bad-free
  // count.
  int sync(const char* entry, void* pool, const void* addr) {
    int failure = 0;
    if (mRecorder.record(entry, &failure, "pool=%p addr=%p", pool, addr)) return failure;
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mBuffers.find(addr);
    return (found != mBuffers.end() && found->second.pool == pool) ? 0 : -EINVAL;
  }

  int info(const void* addr, MemPoolBuffer* record) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mBuffers.find(addr);
    if (found == mBuffers.end() || record == nullptr) return -EINVAL;
    fill(found->second, record);
    return 0;
  }

  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, while 4096 stays as it is.
  // Zero and negative offsets give 0.
  void setShareOffset(int32_t offset) {
    long page = sysconf(_SC_PAGESIZE);
    size_t bytes = offset > 0 ? static_cast<size_t>(offset) : 0;
    std::lock_guard<std::mutex> lock(mMutex);
    mShareOffset = (bytes + page - 1) / page * page;
  }

  int outstanding() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mBuffers.size());
  }
  int badFrees() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBadFrees;
  }

 private:
  struct Buffer {
    void* pool = nullptr;
    void* addr = nullptr;
    size_t size = 0;
    int32_t offset = 0;
    xamo_host::SharedMemory memory;  // fd -1 for heap buffers
  };

  // The data pointer refers to the `buffer` argument itself, so callers must pass an entry of
  // mBuffers, and the pointer is valid until that entry is erased.
  static void fill(const Buffer& buffer, MemPoolBuffer* record) {
    memset(record, 0, sizeof(*record));
    record->addr = buffer.addr;
    record->fd = buffer.memory.fd;
    record->offset = buffer.offset;
    // The pool's handle of a buffer is its bookkeeping entry.
    record->data = const_cast<Buffer*>(&buffer);
  }

  xamo_host::CallRecorder& mRecorder;
  mutable std::mutex mMutex;
  std::map<const void*, Buffer> mBuffers;  // nodes stay put, so data stays valid
  size_t mShareOffset = 0;
  int mBadFrees = 0;
};

// Everything the library holds. The outstanding counts are written to
// stderr when it is finalised, with XAMO_STANDIN_REPORT=1, so leaks show in
// any run.
struct MemPoolHost {
  // Declared first because members are initialised in declaration order, and the two below take a
  // reference to it.
  xamo_host::CallRecorder recorder;
  PoolBuffers pool{recorder};
  xamo_host::ShareBuffers share{recorder};
};

// The state has to outlast static destructors, since late releases and reportOutstanding still use
// it. g_host is bound after it, following the order of definition.
xamo_host::NeverDestroyed<MemPoolHost> g_host_state;
MemPoolHost& g_host = g_host_state.get();

// Runs when the library is finalised (at exit, after every static
// destructor of the process), so the counts include their releases.
__attribute__((destructor)) void reportOutstanding() {
  xamo_host::reportWhenAsked(
      "libxamo.mempool.so: outstanding buffers %d share-buffers %d handlers %d\n",
      g_host.pool.outstanding(), g_host.share.outstandingBuffers(),
      g_host.share.outstandingHandlers());
}

}  // namespace

extern "C" {

int MemPoolAlloc(void* pool, int32_t size, const char* name, const char* tag,
                 MemPoolBuffer* buffer, int32_t flag, int32_t* reserved) {
  return g_host.pool.alloc(pool, size, name, tag, buffer, flag, reserved);
}

int MemPoolFree(void* pool, const void* addr) { return g_host.pool.free(pool, addr); }

int MemPoolCpuCacheSyncStart(void* pool, const void* addr) {
  return g_host.pool.sync("MemPoolCpuCacheSyncStart", pool, addr);
}

#ifndef XAMO_MEMPOOL_OMIT_SYNC_END
int MemPoolCpuCacheSyncEnd(void* pool, const void* addr) {
  return g_host.pool.sync("MemPoolCpuCacheSyncEnd", pool, addr);
}
#endif

void* xamoCreateShareBufAllocHandler(void) { return g_host.share.createHandler(); }

#ifndef XAMO_MEMPOOL_OMIT_SHARE_TAG
int setShareBufTAG(void* handler, const char* tag) { return g_host.share.setTag(handler, tag); }
#endif

int xamoShareBufAllocWithCache(void* record, int64_t size, int32_t cache, int* fd, void** data) {
  return g_host.share.alloc(record, size, cache, fd, data);
}

#ifndef XAMO_MEMPOOL_OMIT_SHARE_RELEASE
int xamoShareBufRelease(void* record, int* fd, void** data) {
  return g_host.share.release(record, fd, data);
}
#endif

int xamoShareBufCPUSyncStart(void* handler, int32_t fd, int32_t mode, int64_t start,
                             int64_t length) {
  return g_host.share.syncStart(handler, fd, mode, start, length);
}

int xamoShareBufCPUSyncEnd(void* handler, int32_t fd, int32_t mode, int64_t start, int64_t length) {
  return g_host.share.syncEnd(handler, fd, mode, start, length);
}

int xamoReleaseShareBufAllocHandler(void* record) { return g_host.share.releaseHandler(record); }

int xamo_mempool_host_outstanding_buffers(void) { return g_host.pool.outstanding(); }
int xamo_mempool_host_outstanding_share_buffers(void) { return g_host.share.outstandingBuffers(); }
int xamo_mempool_host_outstanding_handlers(void) { return g_host.share.outstandingHandlers(); }
int xamo_mempool_host_tagged_handlers(void) { return g_host.share.taggedHandlers(); }
int xamo_mempool_host_bad_frees(void) { return g_host.pool.badFrees(); }

int xamo_mempool_host_calls(const char* entry) { return g_host.recorder.calls(entry); }

int xamo_mempool_host_last_call(const char* entry, char* text, size_t capacity) {
  return g_host.recorder.lastCall(entry, text, capacity);
}

// The armed status is returned before the pool's own checks, so a MemPoolFree failed this way does
// not add to the bad frees.
void xamo_mempool_host_fail_next(const char* entry, int times, int status) {
  g_host.recorder.failNext(entry, times, status);
}

// The share offset and the bad-free count live in the pool, not the recorder, and so survive this
// reset.
void xamo_mempool_host_reset_calls(void) { g_host.recorder.reset(); }

// Buffers already handed out keep the offset stored with them.
void xamo_mempool_host_set_share_offset(int32_t offset) { g_host.pool.setShareOffset(offset); }

int xamo_mempool_host_buffer_info(const void* addr, MemPoolBuffer* buffer) {
  return g_host.pool.info(addr, buffer);
}

}  // extern "C"
