// The share-buffer allocator's entry points, resolved once per process.
#ifndef HUX_INTERNAL_SHARE_BUF_SYMBOLS_H
#define HUX_INTERNAL_SHARE_BUF_SYMBOLS_H

#include <cstdint>

namespace hux {

// Process-wide table, loaded on the first intance() call (thread-safe) from
// libxamo.mempool.so or else libxamo_platform_common.so, read-only
// afterwards, libraries closed at exit. Usable when the create entry is set;
// then every entry but the optional setShareBufTAG is set too, all from the
// same library.
class ShareBufSymbols {
 public:
  using CreateHandlerFn = void* (*)();
  using SetTagFn = int (*)(void* handler, const char* tag);
  // `record` is the address of the caller's handler field.
  using AllocFn = int (*)(void* record, int64_t size, int32_t cache, int* fd, void** data);
  using ReleaseFn = int (*)(void* record, int* fd, void** data);
  using SyncFn = int (*)(void* handler, int32_t fd, int32_t mode, int64_t start, int64_t length);
  using ReleaseHandlerFn = int (*)(void* record);

  static ShareBufSymbols* intance();

  bool usable() const { return xamoCreateShareBufAllocHandler != nullptr; }

  CreateHandlerFn xamoCreateShareBufAllocHandler;
  SetTagFn setShareBufTAG;  // optional; only libxamo.mempool.so may have it
  AllocFn xamoShareBufAllocWithCache;
  ReleaseFn xamoShareBufRelease;
  SyncFn xamoShareBufCPUSyncStart;
  SyncFn xamoShareBufCPUSyncEnd;
  ReleaseHandlerFn xamoReleaseShareBufAllocHandler;

  ShareBufSymbols(const ShareBufSymbols&) = delete;
  ShareBufSymbols& operator=(const ShareBufSymbols&) = delete;

 private:
  ShareBufSymbols();
  ~ShareBufSymbols();
  void loadFromMemPool();
  void loadFromPlatformCommon();

  void* mPlatformCommonLibrary;
  void* mMemPoolLibrary;
};

}  // namespace hux

#endif  // HUX_INTERNAL_SHARE_BUF_SYMBOLS_H
