// SPDX-License-Identifier: Apache-2.0
// Anonymous shared memory behind a real file descriptor (memfd), so another
// mapping of the descriptor sees the same bytes.
#ifndef XAMO_HOST_SHARED_MEMORY_H
#define XAMO_HOST_SHARED_MEMORY_H

#include <cstddef>

namespace xamo_host {

struct SharedMemory {
  int fd = -1;
  void* base = nullptr;  // mapping of the whole file, `length` bytes
  size_t length = 0;
};

// Creates a memfd of `length` bytes (zero-filled) and maps it shared,
// read-write. False, with nothing left open, when any step fails.
bool createSharedMemory(const char* name, size_t length, SharedMemory* memory);
// Unmaps and closes; the descriptor is invalid afterwards.
void destroySharedMemory(SharedMemory* memory);

}  // namespace xamo_host

#endif  // XAMO_HOST_SHARED_MEMORY_H
