// SPDX-License-Identifier: Apache-2.0
// Opening a platform library and resolving a table's entry points.
#include "internal/entry_table.h"

#include <dlfcn.h>

#include "hux/hux_debug.h"

namespace hux {
namespace internal {

namespace {

// dlerror() text, never null.
const char* loaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "";
}

void logOpenFailure(const char* library, const TableOptions& options) {
  if (options.openFailureLine == OpenFailureLine::kLoaderError) {
    HUX_LOG(options.openFailurePriority, "dlopen(%s) failed! dlerror %s", library, loaderError());
  } else {
    HUX_LOG(options.openFailurePriority, "dlopen(%s) failed!", library);
  }
}

// Fills the slots in order; false at the first missing required entry.
bool resolveEntries(void* handle, const TableEntry* entries, size_t count, bool lookUpOptional) {
  for (size_t i = 0; i < count; ++i) {
    if (!entries[i].required && !lookUpOptional) {
      *entries[i].slot = nullptr;
      continue;
    }
    dlerror();
    void* address = dlsym(handle, entries[i].name);
    *entries[i].slot = address;
    if (address != nullptr) continue;
    HUX_LOG(entries[i].required ? HUX_PRIO_ERROR : HUX_PRIO_WARN, "dlsym(%s) failed! %s",
            entries[i].name, loaderError());
    if (entries[i].required) return false;
  }
  return true;
}

}  // namespace

void* openEntryTable(const char* library, const TableEntry* entries, size_t count,
                     const TableOptions& options) {
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) {
    logOpenFailure(library, options);
    return nullptr;
  }
  if (!resolveEntries(handle, entries, count, options.lookUpOptional)) {
    // Nothing was handed out yet: the table is still being built under its
    // one-time guard, so the library can go again.
    for (size_t i = 0; i < count; ++i) *entries[i].slot = nullptr;
    dlclose(handle);
    return nullptr;
  }
  if (options.reportOpened) HUX_LOG(HUX_PRIO_INFO, "dlopen %s", library);
  return handle;
}

}  // namespace internal
}  // namespace hux
