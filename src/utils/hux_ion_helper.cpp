// SPDX-License-Identifier: Apache-2.0
// The share-buffer helper and the share-buffer allocator's entry-point table.
#include "hux/hux_ion_helper.h"

#include <cstdio>
#include <new>

#include "hux/hux_debug.h"
#include "internal/share_buf_symbols.h"
#include "platform/mem_pool.h"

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

constexpr internal::TableOptions kPoolLibrary = {
    HUX_PRIO_ERROR, internal::OpenFailureLine::kLoaderError,
    /*reportOpened=*/true, /*lookUpOptional=*/true};
// The fallback library has no tagging entry: only the required ones are
// looked up there.
constexpr internal::TableOptions kFallbackLibrary = {
    HUX_PRIO_ERROR, internal::OpenFailureLine::kLoaderError,
    /*reportOpened=*/true, /*lookUpOptional=*/false};

// The info line that a helper writes when it gets and when it gives back its
// handler; `event` is "construct" or "destruct " (padded so the lines align).
void logHandlerLifetime(const char* event, const IonHelper* helper, const IonHelperData& data) {
  HUX_LOG(HUX_PRIO_INFO, "%s this %p mData %p bufHandle %p name %s", event,
          static_cast<const void*>(helper), static_cast<const void*>(&data), data.bufHandle,
          data.name);
}

}  // namespace

ShareBufSymbols::ShareBufSymbols() {
  const internal::TableEntry entries[] = {SHARE_BUF_ENTRIES(HUX_TABLE_ENTRY)};
  open(MEM_POOL_LIBRARY_NAME, entries, kPoolLibrary);
  if (!isValid()) open(SHARE_BUF_FALLBACK_LIBRARY_NAME, entries, kFallbackLibrary);
  if (!isValid()) HUX_LOG(HUX_PRIO_WARN, "load dma func symbol failed!");
}

IonHelper::IonHelper(const char* name) : mData(new (std::nothrow) IonHelperData()) {
  const ShareBufSymbols* symbols = ShareBufSymbols::intance();
  if (mData != nullptr && symbols->isValid()) {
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
  logHandlerLifetime("construct", this, *mData);
}

IonHelper::~IonHelper() {
  if (mData == nullptr) return;
  logHandlerLifetime("destruct ", this, *mData);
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
