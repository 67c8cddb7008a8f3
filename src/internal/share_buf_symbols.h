// SPDX-License-Identifier: Apache-2.0
// The share-buffer allocator's entry points, resolved once per process.
#ifndef HUX_INTERNAL_SHARE_BUF_SYMBOLS_H
#define HUX_INTERNAL_SHARE_BUF_SYMBOLS_H

#include "internal/entry_table.h"
#include "platform/share_buffers.h"

namespace hux {

// The table of the share-buffer allocator (see entry_table.h), built by the
// first IonHelper from libxamo.mempool.so or else from
// libxamo_platform_common.so. Valid when every entry but the optional
// setShareBufTAG was found, all in the same library.
class ShareBufSymbols : public internal::EntryTable<ShareBufSymbols> {
 public:
  SHARE_BUF_ENTRIES(HUX_TABLE_FIELD)

 private:
  friend class internal::EntryTable<ShareBufSymbols>;
  ShareBufSymbols();
};

}  // namespace hux

#endif  // HUX_INTERNAL_SHARE_BUF_SYMBOLS_H
