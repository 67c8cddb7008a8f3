// Opening libxdnn.so and resolving its entry points once per process.
#include "utils/xdnn_symbols.h"

#include <dlfcn.h>

#include "hux/hux_debug.h"
#include "internal/dl_symbols.h"

namespace hux {

const XDNNSymbols* XDNNSymbols::intance() {
  static XDNNSymbols table;
  return &table;
}

XDNNSymbols::XDNNSymbols() {
  void* library = dlopen(XDNN_RUNTIME_LIBRARY_NAME, RTLD_NOW);
  if (library == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "dlopen(libxdnn.so) failed!");
    return;
  }
  const internal::SymbolEntry entries[] = {
#define HUX_XDNN_SYMBOL_ENTRY(name, required) {#name, internal::symbolSlot(name), required},
      HUX_XDNN_ENTRIES(HUX_XDNN_SYMBOL_ENTRY)
#undef HUX_XDNN_SYMBOL_ENTRY
  };
  static_assert(sizeof(entries) / sizeof(entries[0]) == XDNN_ENTRY_COUNT, "one entry per field");
  bool complete = internal::resolveSymbols(
      library, entries, XDNN_ENTRY_COUNT, [](const internal::SymbolEntry& entry, const char* error) {
        HUX_LOG(entry.required ? HUX_PRIO_ERROR : HUX_PRIO_WARN, "dlsym(%s) failed! %s", entry.name,
                error);
      });
  if (!complete) {
    // An incomplete table is never called into: clear what was found.
    for (const internal::SymbolEntry& entry : entries) *entry.slot = nullptr;
    dlclose(library);
    return;
  }
  mLibrary = library;
}

XDNNSymbols::~XDNNSymbols() {
  if (mLibrary != nullptr) {
    dlclose(mLibrary);
    mLibrary = nullptr;
  }
}

}  // namespace hux
