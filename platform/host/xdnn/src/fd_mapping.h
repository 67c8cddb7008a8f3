// SPDX-License-Identifier: Apache-2.0
// A read-write shared mapping of a byte range behind a file descriptor, so
// the runtime sees the same memory as whoever else maps that descriptor
// (the memory pool hands out memfd-backed buffers).
#ifndef XDNN_HOST_FD_MAPPING_H
#define XDNN_HOST_FD_MAPPING_H

#include <cstddef>
#include <cstdint>

namespace xdnn_host {

class FdMapping {
 public:
  FdMapping() = default;
  ~FdMapping() { reset(); }
  FdMapping(const FdMapping&) = delete;
  FdMapping& operator=(const FdMapping&) = delete;

  // Maps `size` bytes at `offset` of `fd` (read-only when `writable` is
  // false). Returns 0, or a runtime error code (a bad descriptor, a range
  // beyond the end of the file, mmap failing); on failure the mapping stays
  // empty. The mapping holds its own reference: `fd` may be closed after.
  int map(int fd, int64_t offset, size_t size, bool writable = true);

  // Makes a fresh anonymous shared memory file of `size` bytes, owned by
  // this mapping (closed with it). Returns 0 or an error code.
  int create(size_t size);

  void reset();
  void swap(FdMapping& other);

  uint8_t* data() const { return mData; }
  size_t size() const { return mSize; }
  int ownedFd() const { return mOwnedFd; }

 private:
  void* mBase = nullptr;
  size_t mBaseLength = 0;
  uint8_t* mData = nullptr;
  size_t mSize = 0;
  int mOwnedFd = -1;
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_FD_MAPPING_H
