// SPDX-License-Identifier: Apache-2.0
#include "shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace xamo_host {

// Creates and tears down a memfd together with its mapping, as one unit owned by the caller. The
// record is filled in only after every step has succeeded.
bool createSharedMemory(const char* name, size_t length, SharedMemory* memory) {
  if (length == 0) return false;
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return false;
  // A new memfd is empty; touching the mapping without this resize would raise SIGBUS.
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    close(fd);
    return false;
  }
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    return false;
  }
  memory->fd = fd;
  memory->base = base;
  memory->length = length;
  return true;
}

void destroySharedMemory(SharedMemory* memory) {
  if (memory->base != nullptr) munmap(memory->base, memory->length);
  if (memory->fd >= 0) close(memory->fd);
  *memory = SharedMemory();
}

}  // namespace xamo_host
