// The share-buffer helper and the share-buffer allocator's entry-point table.
#include "hux/hux_ion_helper.h"

#include <dlfcn.h>

#include <cstdio>
#include <new>

#include "hux/hux_debug.h"
#include "internal/dl_symbols.h"
#include "internal/share_buf_symbols.h"

namespace hux {

// The platform allocator is handed this record's address, which is the
// address of bufHandle: it must stay the first field.
struct IonHelperData {
  void* bufHandle;
  char name[64];
};

namespace {

constexpr int32_t kCachedBuffer = 1;
constexpr int32_t kSyncReadWrite = 3;

// Looks `entries` up in `library`. A missing optional entry is a warning and
// stays null; a missing required one is an error that clears every entry
// taken from this library. Returns whether the library is to be kept.
bool resolveShareBufEntries(void* library, const internal::SymbolEntry* entries, size_t count) {
  bool complete = internal::resolveSymbols(
      library, entries, count, [](const internal::SymbolEntry& entry, const char* error) {
        if (entry.required) {
          HUX_LOG(HUX_PRIO_ERROR, "dlsym(%s) failed! %s", entry.name, error);
        } else {
          HUX_LOG(HUX_PRIO_WARN, "dlsym(%s) failed! %s", entry.name, error);
        }
      });
  if (!complete) {
    for (size_t i = 0; i < count; ++i) *entries[i].slot = nullptr;
  }
  return complete;
}

// Opens `library` and resolves `entries` from it. Returns the library's
// handle, or null after one line when it cannot be opened or lacks a
// required entry (it is closed again then).
void* openShareBufLibrary(const char* library, const internal::SymbolEntry* entries,
                          size_t count) {
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "dlopen(%s) failed! dlerror %s", library, internal::loaderError());
    return nullptr;
  }
  if (!resolveShareBufEntries(handle, entries, count)) {
    dlclose(handle);
    return nullptr;
  }
  HUX_LOG(HUX_PRIO_INFO, "dlopen %s", library);
  return handle;
}

}  // namespace

ShareBufSymbols::ShareBufSymbols()
    : xamoCreateShareBufAllocHandler(nullptr),
      setShareBufTAG(nullptr),
      xamoShareBufAllocWithCache(nullptr),
      xamoShareBufRelease(nullptr),
      xamoShareBufCPUSyncStart(nullptr),
      xamoShareBufCPUSyncEnd(nullptr),
      xamoReleaseShareBufAllocHandler(nullptr),
      mPlatformCommonLibrary(nullptr),
      mMemPoolLibrary(nullptr) {
  loadFromMemPool();
  if (xamoCreateShareBufAllocHandler == nullptr) loadFromPlatformCommon();
  if (xamoCreateShareBufAllocHandler == nullptr) {
    HUX_LOG(HUX_PRIO_WARN, "load dma func symbol failed!");
  }
}

void ShareBufSymbols::loadFromMemPool() {
  const internal::SymbolEntry entries[] = {
      {"xamoCreateShareBufAllocHandler", internal::symbolSlot(xamoCreateShareBufAllocHandler),
       true},
      {"setShareBufTAG", internal::symbolSlot(setShareBufTAG), false},
      {"xamoShareBufAllocWithCache", internal::symbolSlot(xamoShareBufAllocWithCache), true},
      {"xamoShareBufRelease", internal::symbolSlot(xamoShareBufRelease), true},
      {"xamoReleaseShareBufAllocHandler", internal::symbolSlot(xamoReleaseShareBufAllocHandler),
       true},
      {"xamoShareBufCPUSyncStart", internal::symbolSlot(xamoShareBufCPUSyncStart), true},
      {"xamoShareBufCPUSyncEnd", internal::symbolSlot(xamoShareBufCPUSyncEnd), true},
  };
  mMemPoolLibrary =
      openShareBufLibrary("libxamo.mempool.so", entries, sizeof(entries) / sizeof(entries[0]));
}

void ShareBufSymbols::loadFromPlatformCommon() {
  // The fallback library has no tagging entry.
  const internal::SymbolEntry entries[] = {
      {"xamoCreateShareBufAllocHandler", internal::symbolSlot(xamoCreateShareBufAllocHandler),
       true},
      {"xamoShareBufAllocWithCache", internal::symbolSlot(xamoShareBufAllocWithCache), true},
      {"xamoShareBufRelease", internal::symbolSlot(xamoShareBufRelease), true},
      {"xamoReleaseShareBufAllocHandler", internal::symbolSlot(xamoReleaseShareBufAllocHandler),
       true},
      {"xamoShareBufCPUSyncStart", internal::symbolSlot(xamoShareBufCPUSyncStart), true},
      {"xamoShareBufCPUSyncEnd", internal::symbolSlot(xamoShareBufCPUSyncEnd), true},
  };
  mPlatformCommonLibrary = openShareBufLibrary("libxamo_platform_common.so", entries,
                                               sizeof(entries) / sizeof(entries[0]));
}

ShareBufSymbols::~ShareBufSymbols() {
  if (mPlatformCommonLibrary != nullptr) {
    dlclose(mPlatformCommonLibrary);
    mPlatformCommonLibrary = nullptr;
    HUX_LOG(HUX_PRIO_INFO, "dlclose libxamo_platform_common.so");
  }
  if (mMemPoolLibrary != nullptr) {
    dlclose(mMemPoolLibrary);
    mMemPoolLibrary = nullptr;
    HUX_LOG(HUX_PRIO_INFO, "dlclose libxamo.mempool.so");
  }
}

ShareBufSymbols* ShareBufSymbols::intance() {
  static ShareBufSymbols symbols;
  return &symbols;
}

IonHelper::IonHelper(const char* name) : mData(new (std::nothrow) IonHelperData()) {
  ShareBufSymbols* symbols = ShareBufSymbols::intance();
  if (mData != nullptr && symbols->usable()) {
    mData->bufHandle = symbols->xamoCreateShareBufAllocHandler();
  }
  if (mData == nullptr || mData->bufHandle == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "xamoCreateShareBufAllocHandler failed!");
    mData.reset();
    return;
  }
  snprintf(mData->name, sizeof(mData->name), "%s", name != nullptr ? name : "default");
  if (symbols->setShareBufTAG != nullptr) {
    symbols->setShareBufTAG(mData->bufHandle, mData->name);
  }
  HUX_LOG(HUX_PRIO_INFO, "construct this %p mData %p bufHandle %p name %s",
          static_cast<const void*>(this), static_cast<const void*>(mData.get()), mData->bufHandle,
          mData->name);
}

IonHelper::~IonHelper() {
  if (mData == nullptr) return;
  HUX_LOG(HUX_PRIO_INFO, "destruct  this %p mData %p bufHandle %p name %s",
          static_cast<const void*>(this), static_cast<const void*>(mData.get()), mData->bufHandle,
          mData->name);
  if (mData->bufHandle != nullptr) {
    ShareBufSymbols::intance()->xamoReleaseShareBufAllocHandler(&mData->bufHandle);
    mData->bufHandle = nullptr;
  }
  mData.reset();
}

bool IonHelper::valid() const { return mData != nullptr; }

int IonHelper::malloc(int size, int& fd, void** data) const {
  if (mData == nullptr) return HUX_ERR_NOT_READY;
  return ShareBufSymbols::intance()->xamoShareBufAllocWithCache(
      &mData->bufHandle, static_cast<int64_t>(size), kCachedBuffer, &fd, data);
}

int IonHelper::free(int& fd, void** data) const {
  if (mData == nullptr) return HUX_ERR_NOT_READY;
  return ShareBufSymbols::intance()->xamoShareBufRelease(&mData->bufHandle, &fd, data);
}

int IonHelper::syncBeg(int& fd) const {
  if (mData == nullptr) return HUX_ERR_NOT_READY;
  return ShareBufSymbols::intance()->xamoShareBufCPUSyncStart(mData->bufHandle, fd, kSyncReadWrite,
                                                              0, 0);
}

int IonHelper::syncEnd(int& fd) const {
  if (mData == nullptr) return HUX_ERR_NOT_READY;
  return ShareBufSymbols::intance()->xamoShareBufCPUSyncEnd(mData->bufHandle, fd, kSyncReadWrite, 0,
                                                            0);
}

}  // namespace hux
