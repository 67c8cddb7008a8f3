// SPDX-License-Identifier: Apache-2.0
#include "share_buffers.h"

#include <errno.h>
#include <inttypes.h>

namespace xamo_host {

// Hands out share-buffer handlers and memfd-backed buffers, using each handler's address as the
// opaque key that callers pass back. Handler and buffer operations go through mRecorder before
// their arguments are checked, so rejected calls are counted too and an armed failure returns with
// both maps untouched. mMutex guards the maps and is not held while recording or while memory is
// created or destroyed. A buffer remembers its handler, and release and sync accept no other.
void* ShareBuffers::createHandler() {
  int failure = 0;
  if (mRecorder.record("xamoCreateShareBufAllocHandler", &failure, "%s", "")) return nullptr;
  auto handler = std::make_unique<Handler>();
  void* key = handler.get();
  std::lock_guard<std::mutex> lock(mMutex);
  mHandlers.emplace(key, std::move(handler));
  return key;
}

int ShareBuffers::setTag(void* handler, const char* tag) {
  int failure = 0;
  if (mRecorder.record("setShareBufTAG", &failure, "handler=%p tag=%s", handler,
                       tag != nullptr ? tag : "(null)")) {
    return failure;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = mHandlers.find(handler);
  if (found == mHandlers.end() || tag == nullptr) return -EINVAL;
  found->second->tag = tag;
  // Kept apart from the text, so a handler given an empty tag still counts in taggedHandlers.
  found->second->tagged = true;
  return 0;
}

int ShareBuffers::alloc(void* record, int64_t size, int32_t cache, int* fd, void** data) {
  void* handler = handlerOf(record);
  int failure = 0;
  if (mRecorder.record("xamoShareBufAllocWithCache", &failure,
                       "handler=%p size=%" PRId64 " cache=%d", handler, size, cache)) {
    return failure;
  }
  if (fd == nullptr || data == nullptr || size <= 0) return -EINVAL;
  {
    // Checked before any memory is made, so an unknown handler costs no memfd or mapping.
    std::lock_guard<std::mutex> lock(mMutex);
    if (mHandlers.count(handler) == 0) return -EINVAL;
  }
  SharedMemory memory;
  if (!createSharedMemory("xamo.sharebuf", static_cast<size_t>(size), &memory)) return -ENOMEM;
  std::lock_guard<std::mutex> lock(mMutex);
  mBuffers[memory.fd] = Buffer{handler, memory};
  *fd = memory.fd;
  *data = memory.base;
  return 0;
}

int ShareBuffers::release(void* record, int* fd, void** data) {
  void* handler = handlerOf(record);
  int failure = 0;
  // Recording precedes the null check below, so a null fd is logged as -1 and a null data as a
  // null pointer.
  if (mRecorder.record("xamoShareBufRelease", &failure, "handler=%p fd=%d data=%p", handler,
                       fd != nullptr ? *fd : -1, data != nullptr ? *data : nullptr)) {
    return failure;
  }
  if (fd == nullptr || data == nullptr) return -EINVAL;
  SharedMemory memory;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mBuffers.find(*fd);
    // Descriptor, handler and address must all match the record; on a mismatch the buffer stays
    // registered and the caller's values stay unchanged.
    if (found == mBuffers.end() || found->second.handler != handler ||
        found->second.memory.base != *data) {
      return -EINVAL;
    }
    memory = found->second.memory;
    // The record must go before the descriptor is closed: once closed, its number can be reused by
    // a concurrent alloc, and a later erase would drop that new buffer's record.
    mBuffers.erase(found);
  }
  destroySharedMemory(&memory);
  *fd = -1;
  *data = nullptr;
  return 0;
}

int ShareBuffers::sync(const char* entry, void* handler, int32_t fd, int32_t mode, int64_t start,
                       int64_t length) {
  int failure = 0;
  if (mRecorder.record(entry, &failure,
                       "handler=%p fd=%d mode=%d start=%" PRId64 " length=%" PRId64, handler, fd,
                       mode, start, length)) {
    return failure;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = mBuffers.find(fd);
  // The check is all that sync does with the buffer; mode, start and length only appear in the
  // recorded text.
  if (found == mBuffers.end() || found->second.handler != handler) return -EINVAL;
  return 0;
}

int ShareBuffers::syncStart(void* handler, int32_t fd, int32_t mode, int64_t start,
                            int64_t length) {
  return sync("xamoShareBufCPUSyncStart", handler, fd, mode, start, length);
}

int ShareBuffers::syncEnd(void* handler, int32_t fd, int32_t mode, int64_t start, int64_t length) {
  return sync("xamoShareBufCPUSyncEnd", handler, fd, mode, start, length);
}

int ShareBuffers::releaseHandler(void* record) {
  void* handler = handlerOf(record);
  int failure = 0;
  if (mRecorder.record("xamoReleaseShareBufAllocHandler", &failure, "handler=%p", handler)) {
    return failure;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  // Only the handler is removed. Its buffers stay in mBuffers, still counted as outstanding, and
  // release still accepts them with the same handler value.
  return mHandlers.erase(handler) == 1 ? 0 : -EINVAL;
}

int ShareBuffers::outstandingBuffers() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(mBuffers.size());
}

int ShareBuffers::outstandingHandlers() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(mHandlers.size());
}

int ShareBuffers::taggedHandlers() const {
  std::lock_guard<std::mutex> lock(mMutex);
  int tagged = 0;
  for (const auto& entry : mHandlers) tagged += entry.second->tagged ? 1 : 0;
  return tagged;
}

}  // namespace xamo_host
