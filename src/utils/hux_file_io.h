// SPDX-License-Identifier: Apache-2.0
// Opening and reading whole files through file descriptors, shared by
// FileOps, FileReader and the image dumps.
#ifndef HUX_UTILS_HUX_FILE_IO_H
#define HUX_UTILS_HUX_FILE_IO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdlib>

namespace hux {
namespace internal {

// open(2) of `path` with `flags` plus close-on-exec, retried when a signal
// interrupts it. The open itself never waits: O_NONBLOCK is added for it and
// cleared afterwards, so a FIFO opened for reading without a writer opens at
// once, one opened for writing without a reader fails at once (ENXIO), and
// later reads and writes block as usual. -1 with errno set on failure.
int openWithoutWaiting(const char* path, int flags, mode_t mode = 0666);

// Reads up to `count` bytes from the start of the open file `fd` into `buff`,
// retrying short reads, and returns the bytes read (fewer at end of file).
// Sets `error` to the errno of a failed read (0 when none); the bytes read
// before it are kept.
size_t readWhole(int fd, void* buff, size_t count, int& error);

// Reads `fd` from its position to its end into a heap buffer that grows as
// needed (released with free()), for files that report no size but have
// content (procfs). Returns true and sets `buffer` and `size` (null and 0
// when nothing was read); false with `size` set to the bytes it failed to
// allocate when memory ran out. `error` as for readWhole; the bytes read
// before a failed read are kept.
// `grow` resizes the buffer as realloc() does (tests make it fail).
bool readToEnd(int fd, void*& buffer, size_t& size, int& error,
               void* (*grow)(void*, size_t) = ::realloc);

// Heap buffer for a file image of `size` bytes, released with free(). Large
// images are aligned for huge pages and advised to use them where the system
// offers them, which saves most of the page faults of filling them.
void* allocateImage(size_t size);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_FILE_IO_H
