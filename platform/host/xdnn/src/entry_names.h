// SPDX-License-Identifier: Apache-2.0
// Ids of the runtime's entry points, in the order of the contract's list.
#ifndef XDNN_HOST_ENTRY_NAMES_H
#define XDNN_HOST_ENTRY_NAMES_H

#include "platform/xdnn_runtime.h"

namespace xdnn_host {

enum EntryId : int {
#define XDNN_HOST_ENTRY_ID(name, required) kEntry_##name,
  XDNN_RUNTIME_ENTRIES(XDNN_HOST_ENTRY_ID)
#undef XDNN_HOST_ENTRY_ID
  kEntryCount
};

static_assert(kEntryCount == 70, "the runtime has 70 entry points");

// Name of an entry, for the call log and failure injection.
const char* entryName(EntryId id);
// The entry called `name`, or kEntryCount when there is none.
EntryId entryByName(const char* name);

}  // namespace xdnn_host

#endif  // XDNN_HOST_ENTRY_NAMES_H
