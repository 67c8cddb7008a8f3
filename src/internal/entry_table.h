// SPDX-License-Identifier: Apache-2.0
// The pattern every platform-library table follows.
//
// A table is a struct with one function-pointer field per entry point, named
// like the entry and typed from the platform contract with decltype, built
// once in a function-local static from the contract's X(name, required)
// list:
//
//   struct PoolTable {
//     MEM_POOL_ENTRIES(HUX_TABLE_FIELD)
//     void* library = nullptr;
//     PoolTable() {
//       internal::TableEntry entries[] = {MEM_POOL_ENTRIES(HUX_TABLE_ENTRY)};
//       library = internal::openEntryTable(MEM_POOL_LIBRARY_NAME, entries, ..., report);
//     }
//   };
//
// A table is complete or unusable, and it is never torn down: it has a
// trivial destructor and its library is never closed, so a worker thread
// still running at exit, or a static destructor of any module, always finds
// either a usable table or an unusable one, never a cleared entry or an
// unmapped library. The process's exit unmaps everything anyway.
#ifndef HUX_INTERNAL_ENTRY_TABLE_H
#define HUX_INTERNAL_ENTRY_TABLE_H

#include <cstddef>
#include <type_traits>

namespace hux {
namespace internal {

// One entry point: its name in the library, the table field its address goes
// into, and whether the table is unusable without it.
struct TableEntry {
  const char* name;
  void** slot;
  bool required;
};

template <typename Fn>
void** entrySlot(Fn& field) {
  return reinterpret_cast<void**>(&field);
}

// The line written when the library does not open; it differs between the
// platform libraries.
enum class OpenFailureLine {
  kPlain,        // "dlopen(<library>) failed!"
  kLoaderError,  // "dlopen(<library>) failed! dlerror <loader text>"
};

struct TableReport {
  int openFailurePriority;
  OpenFailureLine openFailureLine;
  bool reportOpened;  // "dlopen <library>" at info level once the table is complete
};

// Opens `library` with immediate binding and resolves `entries` in order.
// A missing optional entry writes "dlsym(<name>) failed! <loader text>" at
// warn level and stays null; a missing required one writes the same line at
// error level, stops the lookups, clears every slot and closes the library.
// Returns the library's handle when every required entry was found, else
// null after exactly one error line (plus the warn lines of optional ones).
void* openEntryTable(const char* library, const TableEntry* entries, size_t count,
                     const TableReport& report);

}  // namespace internal
}  // namespace hux

// A table field named like the entry, typed from the contract's prototype.
#define HUX_TABLE_FIELD(name, required) decltype(&::name) name = nullptr;
// The TableEntry of that field, inside a member of the table.
#define HUX_TABLE_ENTRY(name, required) {#name, ::hux::internal::entrySlot(name), required},
// Checks that nothing of `Table` runs at exit.
#define HUX_TABLE_NEVER_TORN_DOWN(Table)                                 \
  static_assert(std::is_trivially_destructible<Table>::value,            \
                #Table " must stay intact until the process is gone")

#endif  // HUX_INTERNAL_ENTRY_TABLE_H
