// SPDX-License-Identifier: Apache-2.0
// The share-buffer allocator of the memory stand-ins: handlers, buffers
// backed by memfd, and the checks a real allocator would make (known
// handler, known descriptor, buffer owned by the handler).
//
// Statuses: 0 success, -EINVAL for an unknown handler or buffer or a bad
// argument, -ENOMEM when shared memory could not be made, or the status a
// test armed through the recorder.
#ifndef XAMO_HOST_SHARE_BUFFERS_H
#define XAMO_HOST_SHARE_BUFFERS_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "call_recorder.h"
#include "shared_memory.h"

namespace xamo_host {

class ShareBuffers {
 public:
  explicit ShareBuffers(CallRecorder& recorder) : mRecorder(recorder) {}
  ShareBuffers(const ShareBuffers&) = delete;
  ShareBuffers& operator=(const ShareBuffers&) = delete;

  void* createHandler();
  int setTag(void* handler, const char* tag);
  // `record` points at the caller's handler field (a void*).
  int alloc(void* record, int64_t size, int32_t cache, int* fd, void** data);
  int release(void* record, int* fd, void** data);
  int syncStart(void* handler, int32_t fd, int32_t mode, int64_t start, int64_t length);
  int syncEnd(void* handler, int32_t fd, int32_t mode, int64_t start, int64_t length);
  int releaseHandler(void* record);

  int outstandingBuffers() const;
  int outstandingHandlers() const;
  int taggedHandlers() const;

 private:
  struct Handler {
    std::string tag;
    bool tagged = false;
  };
  struct Buffer {
    void* handler;
    SharedMemory memory;
  };

  int sync(const char* entry, void* handler, int32_t fd, int32_t mode, int64_t start,
           int64_t length);
  static void* handlerOf(void* record) {
    return record != nullptr ? *static_cast<void**>(record) : nullptr;
  }

  CallRecorder& mRecorder;
  mutable std::mutex mMutex;
  std::map<void*, std::unique_ptr<Handler>> mHandlers;
  std::map<int, Buffer> mBuffers;  // by file descriptor
};

}  // namespace xamo_host

#endif  // XAMO_HOST_SHARE_BUFFERS_H
