// Reading whole files through file descriptors, shared by FileOps::read and
// FileReader.
#ifndef HUX_UTILS_HUX_FILE_IO_H
#define HUX_UTILS_HUX_FILE_IO_H

#include <cstddef>

namespace hux {
namespace internal {

// Reads up to `count` bytes from the start of the open file `fd` into `buff`,
// retrying short reads, and returns the bytes read (fewer at end of file).
// Sets `error` to the errno of a failed read (0 when none); the bytes read
// before it are kept.
size_t readWhole(int fd, void* buff, size_t count, int& error);

// Heap buffer for a file image of `size` bytes, released with free(). Large
// images are aligned for huge pages and advised to use them where the system
// offers them, which saves most of the page faults of filling them.
void* allocateImage(size_t size);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_FILE_IO_H
