// SPDX-License-Identifier: Apache-2.0
// Whole-file reads through file descriptors.
//
// The kernel copies from the page cache fastest into a destination that is
// aligned like the cached pages. A destination that is not (a malloc'ed
// block sits 16 bytes past a page) is filled through a small page-aligned
// bounce buffer that stays in cache and is copied out with streaming stores,
// which skip reading the destination lines before writing them.
#include "utils/hux_file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hux {
namespace internal {

namespace {

constexpr size_t kDirectChunk = 1u << 30;  // one read for any file of interest
constexpr size_t kHugePage = 2u << 20;
constexpr size_t kHugeImageMinimum = 8u << 20;

// One read(2), retried when a signal interrupts it.
ssize_t readSome(int fd, void* buff, size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, buff, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

size_t readDirect(int fd, char* buff, size_t count, int& error) {
  size_t total = 0;
  while (total < count) {
    size_t want = count - total < kDirectChunk ? count - total : kDirectChunk;
    ssize_t got = readSome(fd, buff + total, want);
    if (got < 0) error = errno;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

#if defined(__SSE2__)
constexpr size_t kBounceChunk = 256u << 10;
constexpr size_t kBounceMinimum = 4u << 20;  // below this the bounce buffer does not pay

// Copies `count` bytes from the cache-resident `src` (16-byte aligned) to
// `dst` with streaming stores.
void streamCopy(char* dst, const char* src, size_t count) {
  size_t head = (16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16;
  if (head > count) head = count;
  memcpy(dst, src, head);
  size_t done = head;
  // After the head, dst is 16-byte aligned; src may not be, so load unaligned.
  for (; done + 64 <= count; done += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 48), d);
  }
  memcpy(dst + done, src + done, count - done);
}

// Returns SIZE_MAX when no bounce buffer could be had (the caller reads directly).
size_t readBounced(int fd, char* buff, size_t count, int& error) {
  void* bounce = nullptr;
  if (posix_memalign(&bounce, 4096, kBounceChunk) != 0) return SIZE_MAX;
  char* staging = static_cast<char*>(bounce);
  size_t total = 0;
  while (total < count) {
    size_t want = count - total < kBounceChunk ? count - total : kBounceChunk;
    ssize_t got = readSome(fd, staging, want);
    if (got < 0) error = errno;
    if (got <= 0) break;
    streamCopy(buff + total, staging, static_cast<size_t>(got));
    total += static_cast<size_t>(got);
  }
  _mm_sfence();
  free(bounce);
  return total;
}
#endif

}  // namespace

int openWithoutWaiting(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool readToEnd(int fd, void*& buffer, size_t& size, int& error, void* (*grow)(void*, size_t)) {
  constexpr size_t kFirstChunk = 4096;
  error = 0;
  buffer = nullptr;
  size = 0;
  char* bytes = nullptr;
  size_t capacity = 0;
  for (;;) {
    if (size == capacity) {
      size_t wanted = capacity == 0 ? kFirstChunk : 2 * capacity;
      char* grown = static_cast<char*>(grow(bytes, wanted));
      if (grown == nullptr) {
        free(bytes);
        size = wanted;
        return false;
      }
      bytes = grown;
      capacity = wanted;
    }
    ssize_t got = readSome(fd, bytes + size, capacity - size);
    if (got < 0) error = errno;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  if (size == 0) {
    free(bytes);
    return true;
  }
  // Give back the unused tail; keeping the larger block is fine too.
  char* fitted = static_cast<char*>(realloc(bytes, size));
  buffer = fitted != nullptr ? fitted : bytes;
  return true;
}

size_t readWhole(int fd, void* buff, size_t count, int& error) {
  error = 0;
  char* dst = static_cast<char*>(buff);
#if defined(__SSE2__)
  if (count >= kBounceMinimum && reinterpret_cast<uintptr_t>(dst) % 64 != 0) {
    size_t got = readBounced(fd, dst, count, error);
    if (got != SIZE_MAX) return got;
  }
#endif
  return readDirect(fd, dst, count, error);
}

void* allocateImage(size_t size) {
  if (size < kHugeImageMinimum) return malloc(size);
  void* image = nullptr;
  if (posix_memalign(&image, kHugePage, size) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off this changes nothing.
  madvise(image, size, MADV_HUGEPAGE);
#endif
  return image;
}

}  // namespace internal
}  // namespace hux
