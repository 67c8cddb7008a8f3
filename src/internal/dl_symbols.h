// Resolving a platform library's entry points by name.
//
// Each optional platform library is one table of function pointers, built
// once in a function-local static. This helper walks a list of entries in
// order; the caller logs with its own messages.
#ifndef HUX_INTERNAL_DL_SYMBOLS_H
#define HUX_INTERNAL_DL_SYMBOLS_H

#include <dlfcn.h>

#include <cstddef>

namespace hux {
namespace internal {

struct SymbolEntry {
  const char* name;
  void** slot;    // where the address goes (a function pointer field)
  bool required;  // a missing required entry stops the walk
};

template <typename Fn>
void** symbolSlot(Fn& field) {
  return reinterpret_cast<void**>(&field);
}

// Looks the entries up in `handle` in order, storing each address (null when
// missing). For every missing entry calls onMissing(entry, dlerror text).
// Stops at the first missing required entry and returns false; returns true
// when every required entry was found.
template <typename OnMissing>
bool resolveSymbols(void* handle, const SymbolEntry* entries, size_t count, OnMissing&& onMissing) {
  for (size_t i = 0; i < count; ++i) {
    dlerror();
    void* address = dlsym(handle, entries[i].name);
    *entries[i].slot = address;
    if (address == nullptr) {
      const char* error = dlerror();
      onMissing(entries[i], error != nullptr ? error : "");
      if (entries[i].required) return false;
    }
  }
  return true;
}

// dlerror() text, never null.
inline const char* loaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "";
}

}  // namespace internal
}  // namespace hux

#endif  // HUX_INTERNAL_DL_SYMBOLS_H
