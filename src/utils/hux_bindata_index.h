// SPDX-License-Identifier: Apache-2.0
// The container's name index: an open-addressing table of the entries'
// names (at most 35 bytes each, stored in place) with what get hands out.
// A look-up hashes the name once, then touches one slot and, on a hash
// match, one entry: no node chains, no allocation.
#ifndef HUX_UTILS_HUX_BINDATA_INDEX_H
#define HUX_UTILS_HUX_BINDATA_INDEX_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hux/hux_bindata.h"
#include "utils/hux_bindata_format.h"

namespace hux {
namespace internal {

class BinNameIndex {
 public:
  // Sizes the slot table for `count` names (kept at most half full).
  void reserve(size_t count) {
    size_t slots = 8;
    while (slots < 2 * count) slots *= 2;
    mSlots.assign(slots, Slot{0, 0});
    mMask = slots - 1;
    mEntries.reserve(count);
  }

  // Adds `name` unless it is present (the first one stays). `name` is
  // shorter than BIN_NAME_LEN. May throw std::bad_alloc.
  void insert(std::string_view name, const BinData::BinDataInfo& info) {
    if (2 * (mEntries.size() + 1) > mSlots.size()) grow();
    uint64_t hash = std::hash<std::string_view>{}(name);
    size_t slot = findSlot(name, hash);
    if (mSlots[slot].entry != 0) return;
    Entry entry;
    entry.info = info;
    entry.length = static_cast<uint8_t>(name.size());
    memcpy(entry.name, name.data(), name.size());
    mEntries.push_back(entry);
    mSlots[slot] = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(mEntries.size())};
  }

  // The entry of `name`, or null.
  const BinData::BinDataInfo* find(const std::string& name) const {
    if (name.size() >= BIN_NAME_LEN || mSlots.empty()) return nullptr;
    std::string_view key(name);
    size_t slot = findSlot(key, std::hash<std::string_view>{}(key));
    uint32_t entry = mSlots[slot].entry;
    return entry == 0 ? nullptr : &mEntries[entry - 1].info;
  }

 private:
  struct Slot {
    uint32_t hashHigh;  // upper half of the name's hash, checked before the entry
    uint32_t entry;     // index into mEntries + 1; 0 for an empty slot
  };
  struct Entry {
    BinData::BinDataInfo info;
    uint8_t length;
    char name[BIN_NAME_LEN - 1];
  };

  // The slot holding `name`, or the empty slot where it would go.
  size_t findSlot(std::string_view name, uint64_t hash) const {
    uint32_t high = static_cast<uint32_t>(hash >> 32);
    for (size_t slot = static_cast<size_t>(hash) & mMask;; slot = (slot + 1) & mMask) {
      const Slot& candidate = mSlots[slot];
      if (candidate.entry == 0) return slot;
      if (candidate.hashHigh != high) continue;
      const Entry& entry = mEntries[candidate.entry - 1];
      if (entry.length == name.size() && memcmp(entry.name, name.data(), name.size()) == 0) {
        return slot;
      }
    }
  }

  void grow() {
    std::vector<Entry> entries;
    entries.swap(mEntries);
    reserve(entries.size() + 1 > 4 ? 2 * entries.size() : 8);
    for (const Entry& entry : entries) insert(std::string_view(entry.name, entry.length), entry.info);
  }

  std::vector<Slot> mSlots;
  std::vector<Entry> mEntries;
  size_t mMask = 0;
};

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_BINDATA_INDEX_H
