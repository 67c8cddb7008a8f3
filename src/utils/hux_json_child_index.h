// SPDX-License-Identifier: Apache-2.0
// Child lookups of the JSON reader whose cost does not grow with the number
// of children: the first member of an object by name (ASCII case folding,
// first match wins), the child at a position, the number of children.
//
// Objects and arrays with fewer than kJsonIndexMinChildren children are
// scanned and cost nothing extra. A larger one gets an index the first time a
// lookup goes into it: its children in document order and, for an object, a
// hash table of member names, at most 16 bytes per child in all. The index is
// held in the node's `valuestring`, which cJSON leaves unused for objects and
// arrays, and is published with one compare-and-swap, so threads may race
// their first lookups into one node. Should its memory not be had, lookups
// scan. The index is allocated with cJSON_malloc; deleteJsonTree releases it
// through releaseJsonIndex.
#ifndef HUX_UTILS_HUX_JSON_CHILD_INDEX_H
#define HUX_UTILS_HUX_JSON_CHILD_INDEX_H

#include <cstddef>

struct cJSON;

namespace hux {
namespace internal {

// Below this many children a scan is as fast as the index and needs no memory.
constexpr int kJsonIndexMinChildren = 32;

// The first member of `object` whose name equals name[0..nameLength) under
// ASCII case folding; null when there is none or `object` is no object.
// `name` holds no NUL byte (no member name does: the caller answers null).
const cJSON* findJsonMember(const cJSON* object, const char* name, size_t nameLength);

// The child of `node` at `position` counting from 0, or null (also for a
// negative position).
const cJSON* jsonChildAt(const cJSON* node, int position);

// The number of children of `node` (0 for a scalar).
int countJsonChildren(const cJSON* node);

// Releases the index of `node`, if any, leaving the node as parsed. Only
// while no other thread reads the node.
void releaseJsonIndex(cJSON* node);

// Bytes held by the index of `node`; 0 while it has none.
size_t jsonIndexBytes(const cJSON* node);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_JSON_CHILD_INDEX_H
