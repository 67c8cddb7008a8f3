// SPDX-License-Identifier: Apache-2.0
// Where the JSON trees' memory comes from.
//
// When cJSON is a private copy compiled into the library (HUX_JSON_ARENA),
// the library owns its allocation hooks. A document parsed by the reader
// then takes its nodes and texts from an arena: a few large chunks carved in
// order and released together with the document, instead of one heap block
// per node and per text. Every other cJSON allocation (the writer's trees,
// the readers' child indices) still takes one heap block each.
//
// Every block handed out by the hooks is preceded by one word that tells
// the two apart, so freeing stays sound whatever path a block takes:
// cJSON_Delete of a whole arena tree, of a part cut out with
// cJSON_DetachItem* or dropped by cJSON_ReplaceItem*, and the writer's
// iterative release all go through the same free hook, which gives heap
// blocks back and leaves arena blocks to their document. Released chunks of
// the common size are kept for the next documents (releaseSpareJsonMemory). The library never
// hangs heap nodes into a parsed document (only child indices, which the
// document's release finds), so releasing the arena releases everything.
//
// With Debian's shared cJSON the process may have other users of it, so its
// allocator stays as it is: documents are parsed into heap blocks and
// released with deleteJsonTree.
#ifndef HUX_UTILS_HUX_JSON_MEMORY_H
#define HUX_UTILS_HUX_JSON_MEMORY_H

#include <cstddef>

struct cJSON;

namespace hux {
namespace internal {

// Makes the library's hooks cJSON's (once); every library path that makes
// cJSON allocate calls it first. Nothing with the shared cJSON.
void prepareJsonAllocator();

// Parses exactly `length` bytes of `text` with cJSON_ParseWithLength into a
// document of its own (an arena where the hooks are the library's). Null on
// a parse error or without memory; nothing is left allocated then.
cJSON* parseJsonIntoDocument(const char* text, size_t length);

// Releases a document made by parseJsonIntoDocument, with the child indices
// its lookups built. Only while no other thread reads it.
void releaseJsonDocument(cJSON* root);

// Tells the document of `node` that a child index now hangs off `node`, so
// that its release walks the tree to find it.
void noteJsonIndexBuilt(const cJSON* node);

// Gives the chunks kept for later documents back to the heap. Documents
// keep the chunks they release, up to 16 MiB in all, for the next loads.
void releaseSpareJsonMemory();

// The heap under the hooks: every heap block and every arena chunk comes
// from `allocate` and goes back through `release`; null restores malloc and
// free. With the shared cJSON these become cJSON's own hooks. For tests that
// exhaust memory on purpose; only while no other thread uses cJSON.
void setJsonHeap(void* (*allocate)(size_t), void (*release)(void*));

// Whether parsed documents live in arenas (the library's own hooks).
bool jsonDocumentsUseArenas();

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_JSON_MEMORY_H
