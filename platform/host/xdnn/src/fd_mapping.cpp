// SPDX-License-Identifier: Apache-2.0
#include "fd_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/xdnn_runtime.h"

namespace xdnn_host {

// Maps a byte range of a descriptor, or of a fresh memory file, and keeps both the page-aligned
// mapping and the pointer to the requested byte inside it. Both map and create start with reset,
// so an object can be reused and stays empty after a failure. The descriptor is closed on reset
// only when create made it.
int FdMapping::map(int fd, int64_t offset, size_t size, bool writable) {
  reset();
  if (fd < 0 || offset < 0 || size == 0) return XDNN_ERR_INVALID_ARGUMENT;
  struct stat info;
  if (fstat(fd, &info) != 0) return XDNN_ERR_INVALID_ARGUMENT;
  // Touching a mapped page past the end of a file raises SIGBUS, so a range
  // the file does not hold is refused here.
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) < static_cast<uint64_t>(offset) + size) {
    return XDNN_ERR_INVALID_ARGUMENT;
  }
  const int64_t page = sysconf(_SC_PAGESIZE);
  // mmap accepts only page-aligned offsets, so the range is widened downwards. With 4096-byte
  // pages, offset 5000 and size 100 give base 4096 and lead 904: 1004 bytes are mapped and the
  // data starts 904 bytes in.
  const int64_t base = offset - offset % page;
  const size_t lead = static_cast<size_t>(offset - base);
  void* address = mmap(nullptr, lead + size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, base);
  if (address == MAP_FAILED) return XDNN_ERR_IO;
  mBase = address;
  mBaseLength = lead + size;
  mData = static_cast<uint8_t*>(address) + lead;
  mSize = size;
  return XDNN_OK;
}

int FdMapping::create(size_t size) {
  reset();
  if (size == 0) return XDNN_ERR_INVALID_ARGUMENT;
  int fd = memfd_create("xdnn-tensor", MFD_CLOEXEC);
  if (fd < 0) return XDNN_ERR_NO_MEMORY;
  // A new memory file is empty, and map would refuse a range beyond its end.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return XDNN_ERR_NO_MEMORY;
  }
  int result = map(fd, 0, size);
  if (result != XDNN_OK) {
    close(fd);
    return result;
  }
  // Ownership is recorded only after map has succeeded, because map begins with reset, which would
  // close an owned descriptor.
  mOwnedFd = fd;
  return XDNN_OK;
}

void FdMapping::reset() {
  if (mBase != nullptr) munmap(mBase, mBaseLength);
  if (mOwnedFd >= 0) close(mOwnedFd);
  mBase = nullptr;
  mBaseLength = 0;
  mData = nullptr;
  mSize = 0;
  mOwnedFd = -1;
}

void FdMapping::swap(FdMapping& other) {
  std::swap(mBase, other.mBase);
  std::swap(mBaseLength, other.mBaseLength);
  std::swap(mData, other.mData);
  std::swap(mSize, other.mSize);
  std::swap(mOwnedFd, other.mOwnedFd);
}

}  // namespace xdnn_host
