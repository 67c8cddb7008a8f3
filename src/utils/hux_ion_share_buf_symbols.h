// SPDX-License-Identifier: Apache-2.0
// The share-buffer allocator's entry points, resolved once per process.
#ifndef HUX_UTILS_HUX_ION_SHARE_BUF_SYMBOLS_H
#define HUX_UTILS_HUX_ION_SHARE_BUF_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/share_buffers.h"

namespace hux {

// Process-wide table, loaded on the first intance() call (thread-safe) from
// libxamo.mempool.so or else libxamo_platform_common.so, read-only
// afterwards and never torn down (see entry_table.h). Usable when the create
// entry is set; then every entry but the optional setShareBufTAG is set too,
// all from the same library.
class ShareBufSymbols {
 public:
  static ShareBufSymbols* intance();

  bool usable() const { return xamoCreateShareBufAllocHandler != nullptr; }

  SHARE_BUF_ENTRIES(HUX_TABLE_FIELD)

  ShareBufSymbols(const ShareBufSymbols&) = delete;
  ShareBufSymbols& operator=(const ShareBufSymbols&) = delete;

 private:
  ShareBufSymbols();

  void* mLibrary = nullptr;  // the library the entries come from
};

}  // namespace hux

#endif  // HUX_UTILS_HUX_ION_SHARE_BUF_SYMBOLS_H
