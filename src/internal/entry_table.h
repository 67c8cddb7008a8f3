// SPDX-License-Identifier: Apache-2.0
// The one shape of every platform-library table.
//
// A table is a class with one function-pointer field per entry point, named
// like the entry and typed from the platform contract with decltype. It
// derives from EntryTable, which gives every table the same accessor
// (intance()) and the same validity query (isValid()), and it is built once,
// in its private constructor (reached only through intance()), from the
// contract's X(name, required) list:
//
//   class MemPoolSymbols : public internal::EntryTable<MemPoolSymbols> {
//    public:
//     MEM_POOL_ENTRIES(HUX_TABLE_FIELD)
//    private:
//     friend class internal::EntryTable<MemPoolSymbols>;
//     MemPoolSymbols();
//   };
//
//   MemPoolSymbols::MemPoolSymbols() {
//     const internal::TableEntry entries[] = {MEM_POOL_ENTRIES(HUX_TABLE_ENTRY)};
//     open(MEM_POOL_LIBRARY_NAME, entries, options);
//   }
//
// A table is complete or invalid, and it is never torn down: it has a
// trivial destructor and its library is never closed, so a worker thread
// still running at exit, or a static destructor of any module, always finds
// either a valid table or an invalid one, never a cleared entry or an
// unmapped library. The process's exit unmaps everything anyway.
#ifndef HUX_INTERNAL_ENTRY_TABLE_H
#define HUX_INTERNAL_ENTRY_TABLE_H

#include <cstddef>
#include <type_traits>

namespace hux {
namespace internal {

// One entry point: its name in the library, the table field its address goes
// into, and whether the table is invalid without it.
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

// How one library is opened into a table.
struct TableOptions {
  int openFailurePriority;
  OpenFailureLine openFailureLine;
  bool reportOpened;     // "dlopen <library>" at info level once the table is complete
  bool lookUpOptional;   // false: optional entries are not looked up and stay null
};

// Opens `library` with immediate binding and resolves `entries` in order.
// A missing optional entry writes "dlsym(<name>) failed! <loader text>" at
// warn level and stays null; a missing required one writes the same line at
// error level, stops the lookups, clears every slot and closes the library.
// Returns the library's handle when every required entry was found, else
// null after exactly one error line (plus the warn lines of optional ones).
void* openEntryTable(const char* library, const TableEntry* entries, size_t count,
                     const TableOptions& options);

// The accessor and the validity query that every table has.
template <typename Table>
class EntryTable {
 public:
  // The process's table, built on the first call under the thread-safe
  // one-time initialisation of a function-local static; never null.
  static const Table* intance() {
    static_assert(std::is_trivially_destructible<Table>::value,
                  "a table must stay intact until the process is gone");
    static const Table table;
    return &table;
  }

  // The library is open and every required entry is set. Fixed when the
  // table is built; in an invalid table every entry is null.
  bool isValid() const { return mLibrary != nullptr; }

  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;

 protected:
  EntryTable() = default;

  // Opens `library` into the entries (see openEntryTable); a table whose
  // first library fails may try another one.
  template <size_t Count>
  void open(const char* library, const TableEntry (&entries)[Count],
            const TableOptions& options) {
    mLibrary = openEntryTable(library, entries, Count, options);
  }

 private:
  void* mLibrary = nullptr;  // the library the entries come from
};

}  // namespace internal
}  // namespace hux

// A table field named like the entry, typed from the contract's prototype.
#define HUX_TABLE_FIELD(name, required) decltype(&::name) name = nullptr;
// The TableEntry of that field, inside a member of the table.
#define HUX_TABLE_ENTRY(name, required) {#name, ::hux::internal::entrySlot(name), required},

#endif  // HUX_INTERNAL_ENTRY_TABLE_H
