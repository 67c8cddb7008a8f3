// SPDX-License-Identifier: Apache-2.0
// Hashing of short names for the readers' child indices: FNV-1a over the
// bytes, then a final mix so that names differing only in their last
// characters ("k1", "k2") spread over the whole table.
#ifndef HUX_INTERNAL_NAME_HASH_H
#define HUX_INTERNAL_NAME_HASH_H

#include <cstddef>
#include <cstdint>

namespace hux {
namespace internal {

inline char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char keepByte(char c) { return c; }

// Hash of name[0..length), each byte passed through `transform` first.
template <char (*transform)(char)>
uint32_t hashName(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(transform(name[i]));
    hash *= 16777619u;
  }
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  hash *= 0xc2b2ae35u;
  hash ^= hash >> 16;
  return hash;
}

// The same hash of a NUL-terminated name.
template <char (*transform)(char)>
uint32_t hashName(const char* name) {
  size_t length = 0;
  while (name[length] != '\0') ++length;
  return hashName<transform>(name, length);
}

// The slot a hash starts probing at, in a table of `slotCount` slots (any
// count, not only powers of two).
inline uint32_t firstSlot(uint32_t hash, uint32_t slotCount) {
  return static_cast<uint32_t>((static_cast<uint64_t>(hash) * slotCount) >> 32);
}

}  // namespace internal
}  // namespace hux

#endif  // HUX_INTERNAL_NAME_HASH_H
