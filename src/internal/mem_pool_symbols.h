// The memory-pool library's entry points, resolved once per process.
#ifndef HUX_INTERNAL_MEM_POOL_SYMBOLS_H
#define HUX_INTERNAL_MEM_POOL_SYMBOLS_H

#include <cstddef>
#include <cstdint>

namespace hux {

// The record MemPoolAlloc fills. Its layout belongs to the pool library; only
// addr, fd, offset and data are read, the rest is reserved space.
struct MemPoolBuffer {
  void* addr;      // address in this process, null when nothing was allocated
  int32_t fd;      // file descriptor of the memory behind the buffer
  int32_t offset;  // offset of the buffer within that memory
  uint8_t reserved0[16];
  void* data;  // the pool's handle of the buffer
  uint8_t reserved1[8];
};
static_assert(sizeof(MemPoolBuffer) == 48, "the pool writes 48 bytes");
static_assert(offsetof(MemPoolBuffer, fd) == 8 && offsetof(MemPoolBuffer, offset) == 12 &&
                  offsetof(MemPoolBuffer, data) == 32,
              "field offsets fixed by the pool library");

// Process-wide table of libxamo.mempool.so. Built on the first intance()
// call (thread-safe), read-only afterwards, the library closed at exit. A
// missing library or entry point is logged once and leaves the table invalid
// for the rest of the process; entries of an invalid table are never called.
class MemPoolSymbols {
 public:
  using AllocFn = int (*)(void* pool, int32_t size, const char* name, const char* tag,
                          MemPoolBuffer* buffer, int32_t shareable, int32_t* reserved);
  using BufferFn = int (*)(void* pool, const void* addr);

  static MemPoolSymbols* intance();

  // True when the library and all four entry points were found.
  bool isValid() const { return mLibrary != nullptr; }

  AllocFn MemPoolAlloc;
  BufferFn MemPoolFree;
  BufferFn MemPoolCpuCacheSyncStart;
  BufferFn MemPoolCpuCacheSyncEnd;

  MemPoolSymbols(const MemPoolSymbols&) = delete;
  MemPoolSymbols& operator=(const MemPoolSymbols&) = delete;

 private:
  MemPoolSymbols();
  ~MemPoolSymbols();

  void* mLibrary;
};

}  // namespace hux

#endif  // HUX_INTERNAL_MEM_POOL_SYMBOLS_H
