// SPDX-License-Identifier: Apache-2.0
// Child index of large JSON objects and arrays, built on the first lookup
// and published lock-free in the node's unused `valuestring`.
//
// One allocation: a header, the children in document order, then (objects
// only) a hash table with linear probing, 0 marking a free slot. A slot holds
// the member's position + 1 in its low bits and, above them, as many bits of
// the name's hash as are left, so a probe passes over members of other names
// without touching them. With 2 * count - 2 slots the whole block takes 16
// bytes per child and the table stays half full.
//
// Tables are mostly read in document order ("lut[0]", "lut[1]", ...), and in
// a large table the hash slot of each name is a cache miss of its own. So
// every thread remembers where its last member lookup hit, and first tries
// the member after it. A child entry has bit 0 set when an earlier member
// has the same folded name, so a guessed member that matches is known to be
// the first match without the hash table.
#include "utils/hux_json_child_index.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>

#include "internal/name_hash.h"
#include "utils/hux_json_memory.h"

namespace hux {
namespace internal {

namespace {

static_assert(alignof(cJSON) >= 2, "bit 0 of a child entry is free");

constexpr uintptr_t kLaterDuplicate = 1;

struct IndexHeader {
  int32_t count;
  uint32_t slotCount;  // 0 for arrays: their children carry no names
};

uintptr_t* childrenOf(const IndexHeader* index) {
  return reinterpret_cast<uintptr_t*>(const_cast<IndexHeader*>(index) + 1);
}

const cJSON* childNode(uintptr_t entry) {
  return reinterpret_cast<const cJSON*>(entry & ~kLaterDuplicate);
}

uint32_t* slotsOf(const IndexHeader* index) {
  return reinterpret_cast<uint32_t*>(childrenOf(index) + index->count);
}

size_t blockBytes(const IndexHeader* index) {
  return sizeof(IndexHeader) + sizeof(uintptr_t) * static_cast<size_t>(index->count) +
         sizeof(uint32_t) * index->slotCount;
}

bool isContainer(const cJSON* node) {
  int kind = node->type & 0xFF;
  return kind == cJSON_Object || kind == cJSON_Array;
}

// `name` (not NUL-terminated, holding no NUL) equals `memberName` under ASCII
// case folding. Files mostly spell names as their readers do: the bytes are
// compared as they are, and folded only from the first one that differs.
// Neither loop reads past the member's NUL, which no byte of `name` equals.
inline bool namesMatch(const char* name, size_t nameLength, const char* memberName) {
  size_t i = 0;
  while (i < nameLength && memberName[i] == name[i]) ++i;
  for (; i < nameLength; ++i) {
    if (foldAscii(memberName[i]) != foldAscii(name[i])) return false;
  }
  return memberName[nameLength] == '\0';
}

// Slots: position + 1 in the low positionBits(count) bits, hash bits above.
uint32_t positionBits(int32_t count) {
  return 32u - static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(count)));
}
uint32_t slotTag(uint32_t hash, uint32_t bits) {
  return bits >= 32 ? 0 : hash << bits;
}
uint32_t tagMask(uint32_t bits) { return bits >= 32 ? 0 : ~((uint32_t{1} << bits) - 1); }

// Readers of one document may run on several threads: the slot is read and
// set atomically, and the index is complete before it is published.
char** slotOf(const cJSON* node) { return &const_cast<cJSON*>(node)->valuestring; }

const IndexHeader* publishedIndex(const cJSON* node) {
  return reinterpret_cast<const IndexHeader*>(__atomic_load_n(slotOf(node), __ATOMIC_ACQUIRE));
}

// Where this thread's last member lookup hit. Only a guess: it is checked
// against the index it names before use, so a released index does no harm.
struct LookupHint {
  const IndexHeader* index;
  int32_t next;
};
thread_local LookupHint t_hint{nullptr, 0};

// Enters member `position`, or marks it when an earlier member has the same
// folded name.
void insertName(const IndexHeader* index, int32_t position) {
  uintptr_t* children = childrenOf(index);
  uint32_t* slots = slotsOf(index);
  const char* name = childNode(children[position])->string;
  if (name == nullptr) {
    children[position] |= kLaterDuplicate;
    return;
  }
  size_t length = strlen(name);
  uint32_t hash = hashName<foldAscii>(name, length);
  uint32_t bits = positionBits(index->count);
  uint32_t tag = slotTag(hash, bits);
  uint32_t mask = tagMask(bits);
  uint32_t slot = firstSlot(hash, index->slotCount);
  while (slots[slot] != 0) {
    if ((slots[slot] & mask) == tag &&
        namesMatch(name, length, childNode(children[(slots[slot] & ~mask) - 1])->string)) {
      children[position] |= kLaterDuplicate;
      return;
    }
    if (++slot == index->slotCount) slot = 0;
  }
  slots[slot] = tag | (static_cast<uint32_t>(position) + 1);
}

// Builds and publishes the index of `node`, which has `count` children; when
// another thread published first, its index is kept and ours released. Null
// without memory.
const IndexHeader* buildIndex(const cJSON* node, int32_t count) {
  bool named = (node->type & 0xFF) == cJSON_Object;
  uint32_t slotCount = named ? 2 * static_cast<uint32_t>(count) - 2 : 0;
  size_t bytes = sizeof(IndexHeader) + sizeof(uintptr_t) * static_cast<size_t>(count) +
                 sizeof(uint32_t) * slotCount;
  auto* index = static_cast<IndexHeader*>(cJSON_malloc(bytes));
  if (index == nullptr) return nullptr;
  index->count = count;
  index->slotCount = slotCount;
  uintptr_t* children = childrenOf(index);
  uint32_t* slots = slotsOf(index);
  int32_t position = 0;
  for (const cJSON* child = node->child; child != nullptr; child = child->next) {
    children[position++] = reinterpret_cast<uintptr_t>(child);
  }
  for (uint32_t slot = 0; slot < slotCount; ++slot) slots[slot] = 0;
  for (int32_t i = 0; named && i < count; ++i) insertName(index, i);

  char* expected = nullptr;
  if (__atomic_compare_exchange_n(slotOf(node), &expected, reinterpret_cast<char*>(index), false,
                                  __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    noteJsonIndexBuilt(node);
    return index;
  }
  cJSON_free(index);
  return reinterpret_cast<const IndexHeader*>(expected);
}

// The index of a container of at least kJsonIndexMinChildren children,
// built now when it has none yet; null for a smaller node or without memory.
const IndexHeader* largeNodeIndex(const cJSON* node) {
  if (const IndexHeader* index = publishedIndex(node)) return index;
  int32_t count = 0;
  for (const cJSON* child = node->child; child != nullptr; child = child->next) ++count;
  return count >= kJsonIndexMinChildren ? buildIndex(node, count) : nullptr;
}

const cJSON* findIndexedMember(const IndexHeader* index, const char* name, size_t nameLength) {
  const uintptr_t* children = childrenOf(index);
  LookupHint& hint = t_hint;
  if (hint.index == index && hint.next < index->count) {
    uintptr_t entry = children[hint.next];
    if ((entry & kLaterDuplicate) == 0 && namesMatch(name, nameLength, childNode(entry)->string)) {
      ++hint.next;
      return childNode(entry);
    }
  }
  const uint32_t* slots = slotsOf(index);
  uint32_t hash = hashName<foldAscii>(name, nameLength);
  uint32_t bits = positionBits(index->count);
  uint32_t tag = slotTag(hash, bits);
  uint32_t mask = tagMask(bits);
  uint32_t slot = firstSlot(hash, index->slotCount);
  for (uint32_t entry; (entry = slots[slot]) != 0;) {
    if ((entry & mask) == tag) {
      int32_t position = static_cast<int32_t>((entry & ~mask) - 1);
      const cJSON* member = childNode(children[position]);
      if (namesMatch(name, nameLength, member->string)) {
        hint = {index, position + 1};
        return member;
      }
    }
    if (++slot == index->slotCount) slot = 0;
  }
  return nullptr;
}

}  // namespace

const cJSON* findJsonMember(const cJSON* object, const char* name, size_t nameLength) {
  if ((object->type & 0xFF) != cJSON_Object) return nullptr;
  if (const IndexHeader* index = publishedIndex(object)) {
    return findIndexedMember(index, name, nameLength);
  }
  // Most members differ in their first byte: test that before the rest. Two
  // bytes equal under folding differ at most in bit 5, so bytes that differ
  // elsewhere cannot match; the others go to the full comparison.
  const unsigned first = nameLength > 0 ? static_cast<unsigned char>(name[0]) : 0u;
  // Counting down to the member that pays for an index: one instruction a
  // member less than counting up to it.
  int beforeIndex = kJsonIndexMinChildren;
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    if (--beforeIndex == 0) {
      // Not among the first members, and the object is large: index it.
      if (const IndexHeader* index = largeNodeIndex(object)) {
        return findIndexedMember(index, name, nameLength);
      }
    }
    const char* memberName = member->string;
    if (memberName == nullptr) continue;
    const unsigned c = static_cast<unsigned char>(memberName[0]);
    if (((c ^ first) & ~0x20u) == 0 && namesMatch(name, nameLength, memberName)) return member;
  }
  return nullptr;
}

const cJSON* jsonChildAt(const cJSON* node, int position) {
  if (position < 0 || !isContainer(node)) return nullptr;
  const IndexHeader* index = publishedIndex(node);
  if (index == nullptr && position >= kJsonIndexMinChildren) index = largeNodeIndex(node);
  if (index != nullptr) {
    return position < index->count ? childNode(childrenOf(index)[position]) : nullptr;
  }
  const cJSON* child = node->child;
  while (child != nullptr && position > 0) {
    child = child->next;
    --position;
  }
  return child;
}

int countJsonChildren(const cJSON* node) {
  if (!isContainer(node)) return 0;
  if (const IndexHeader* index = publishedIndex(node)) return index->count;
  int count = 0;
  for (const cJSON* child = node->child; child != nullptr; child = child->next) ++count;
  // Counting a large node once pays for its index; later counts are free.
  if (count >= kJsonIndexMinChildren) largeNodeIndex(node);
  return count;
}

void releaseJsonIndex(cJSON* node) {
  // A reference shares the fields of the node it refers to, which owns them.
  if (!isContainer(node) || (node->type & cJSON_IsReference) != 0) return;
  if (node->valuestring == nullptr) return;
  cJSON_free(node->valuestring);
  node->valuestring = nullptr;
}

size_t jsonIndexBytes(const cJSON* node) {
  if (!isContainer(node)) return 0;
  const IndexHeader* index = publishedIndex(node);
  return index != nullptr ? blockBytes(index) : 0;
}

}  // namespace internal
}  // namespace hux
