// SPDX-License-Identifier: Apache-2.0
// cJSON's allocation hooks and the arenas of parsed documents (see
// hux_json_memory.h).
#include "utils/hux_json_memory.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "utils/hux_json_text.h"

namespace hux {
namespace internal {

#if defined(HUX_JSON_ARENA)

// Threads parse different documents at once: the copy compiled in must keep
// its parse error per thread (every parse writes it), as its patched
// sources do. CMake's self-contained builds check the header here; a
// platform-tree build checks the placed sources before anything compiles
// (third_party/cjson/check_placed.sh).
#if defined(HUX_CJSON_NEEDS_PATCH_CHECK) && !defined(CJSON_PER_THREAD_ERROR)
#error "cJSON compiled into the library needs its per-thread parse error: scripts/deps/patch_cjson.sh <cjson folder>"
#endif

namespace {

std::atomic<void* (*)(size_t)> g_heapAllocate{&malloc};
std::atomic<void (*)(void*)> g_heapRelease{&free};

void* heapAllocate(size_t size) { return g_heapAllocate.load(std::memory_order_relaxed)(size); }
void heapRelease(void* block) { g_heapRelease.load(std::memory_order_relaxed)(block); }

// The word before every block: kHeapBlock, or the block's arena with bit 0
// set. Blocks are 8-aligned, as cJSON's nodes need.
constexpr size_t kTagBytes = sizeof(uintptr_t);
constexpr uintptr_t kHeapBlock = 0;
constexpr uintptr_t kArenaBit = 1;

// Chunk sizes: the first follows the text (a tree takes several times the
// bytes of its text), later ones double up to kChunkBytes.
constexpr size_t kMinFirstChunk = 2048;
constexpr size_t kChunkBytes = 256 * 1024;

// Released chunks of kChunkBytes are kept for the next documents, up to
// kSpareChunks of them (16 MiB, the tree of a configuration file of about
// 1.5 MB): memory fresh from the system costs a page fault per page on first
// touch, while heap blocks freed one by one stay on the allocator's free
// lists, and a reload would be slower through the arena than without it.
constexpr int kSpareChunks = 64;

size_t roundUp8(size_t size) { return (size + 7) & ~size_t{7}; }

struct Chunk {
  Chunk* previous;
  size_t bytes;  // including this header
};
static_assert(sizeof(Chunk) % 8 == 0, "blocks stay 8-aligned");

std::atomic<Chunk*> g_spareChunks[kSpareChunks];

Chunk* newChunk(size_t bytes) {
  if (bytes == kChunkBytes) {
    for (std::atomic<Chunk*>& spare : g_spareChunks) {
      if (spare.load(std::memory_order_relaxed) == nullptr) continue;
      if (Chunk* chunk = spare.exchange(nullptr, std::memory_order_acquire)) return chunk;
    }
  }
  auto* chunk = static_cast<Chunk*>(heapAllocate(bytes));
  if (chunk != nullptr) chunk->bytes = bytes;
  return chunk;
}

void releaseChunk(Chunk* chunk) {
  if (chunk->bytes == kChunkBytes) {
    for (std::atomic<Chunk*>& spare : g_spareChunks) {
      Chunk* empty = nullptr;
      if (spare.load(std::memory_order_relaxed) == nullptr &&
          spare.compare_exchange_strong(empty, chunk, std::memory_order_release,
                                        std::memory_order_relaxed)) {
        return;
      }
    }
  }
  heapRelease(chunk);
}

void releaseSpareChunks() {
  for (std::atomic<Chunk*>& spare : g_spareChunks) {
    if (Chunk* chunk = spare.exchange(nullptr, std::memory_order_acquire)) heapRelease(chunk);
  }
}

class Arena {
 public:
  // An arena in a first chunk of `bytes`; null without memory.
  static Arena* create(size_t bytes) {
    Chunk* chunk = newChunk(bytes);
    if (chunk == nullptr) return nullptr;
    chunk->previous = nullptr;
    char* start = reinterpret_cast<char*>(chunk + 1);
    return new (start) Arena(chunk, start + roundUp8(sizeof(Arena)),
                             reinterpret_cast<char*>(chunk) + bytes);
  }

  void* carve(size_t size) {
    const size_t need = kTagBytes + roundUp8(size);
    if (static_cast<size_t>(mEnd - mCursor) < need && !grow(need)) return nullptr;
    auto* tag = reinterpret_cast<uintptr_t*>(mCursor);
    *tag = reinterpret_cast<uintptr_t>(this) | kArenaBit;
    mCursor += need;
    return tag + 1;
  }

  void noteIndex() { mIndices.fetch_add(1, std::memory_order_relaxed); }
  bool hasIndices() const { return mIndices.load(std::memory_order_relaxed) > 0; }

  // Gives every chunk back; the arena lives in the first, released last.
  void release() {
    Chunk* chunk = mChunks;
    this->~Arena();
    while (chunk != nullptr) {
      Chunk* previous = chunk->previous;
      releaseChunk(chunk);
      chunk = previous;
    }
  }

 private:
  Arena(Chunk* first, char* cursor, char* end) : mCursor(cursor), mEnd(end), mChunks(first) {}

  bool grow(size_t need) {
    size_t next = mChunks->bytes * 2 < kChunkBytes ? mChunks->bytes * 2 : kChunkBytes;
    // A text longer than a chunk gets a chunk of its own.
    size_t bytes = sizeof(Chunk) + need > next ? roundUp8(sizeof(Chunk) + need) : next;
    Chunk* chunk = newChunk(bytes);
    if (chunk == nullptr) return false;
    chunk->previous = mChunks;
    mChunks = chunk;
    mCursor = reinterpret_cast<char*>(chunk + 1);
    mEnd = reinterpret_cast<char*>(chunk) + bytes;
    return true;
  }

  char* mCursor;
  char* mEnd;
  Chunk* mChunks;  // newest first
  std::atomic<int> mIndices{0};  // child indices built into the document
};

// The arena that the calling thread's parse carves from, if any.
thread_local Arena* t_parseArena = nullptr;

uintptr_t tagOf(const void* block) { return static_cast<const uintptr_t*>(block)[-1]; }

void* hookAllocate(size_t size) {
  if (Arena* arena = t_parseArena) return arena->carve(size);
  void* block = heapAllocate(kTagBytes + size);
  if (block == nullptr) return nullptr;
  *static_cast<uintptr_t*>(block) = kHeapBlock;
  return static_cast<char*>(block) + kTagBytes;
}

void hookRelease(void* block) {
  if (block == nullptr) return;
  // An arena block goes with its document.
  if ((tagOf(block) & kArenaBit) != 0) return;
  heapRelease(static_cast<char*>(block) - kTagBytes);
}

Arena* arenaOf(const cJSON* node) {
  uintptr_t tag = tagOf(node);
  return (tag & kArenaBit) != 0 ? reinterpret_cast<Arena*>(tag & ~kArenaBit) : nullptr;
}

size_t firstChunkBytes(size_t textLength) {
  size_t estimate = textLength < kChunkBytes / 8 ? roundUp8(textLength * 8) : kChunkBytes;
  return estimate > kMinFirstChunk ? estimate : kMinFirstChunk;
}

}  // namespace

void prepareJsonAllocator() {
  static const bool installed = [] {
    cJSON_Hooks hooks{&hookAllocate, &hookRelease};
    cJSON_InitHooks(&hooks);
    return true;
  }();
  (void)installed;
}

cJSON* parseJsonIntoDocument(const char* text, size_t length) {
  prepareJsonAllocator();
  Arena* arena = Arena::create(firstChunkBytes(length));
  if (arena == nullptr) return nullptr;
  t_parseArena = arena;
  cJSON* root = cJSON_ParseWithLength(text, length);
  t_parseArena = nullptr;
  if (root == nullptr) arena->release();
  return root;
}

void releaseJsonDocument(cJSON* root) {
  if (root == nullptr) return;
  Arena* arena = arenaOf(root);
  // Child indices are heap blocks: the tree walk frees them (and leaves the
  // arena blocks); a document without any needs no walk.
  if (arena == nullptr || arena->hasIndices()) deleteJsonTree(root);
  if (arena != nullptr) arena->release();
}

void noteJsonIndexBuilt(const cJSON* node) {
  if (Arena* arena = arenaOf(node)) arena->noteIndex();
}

void releaseSpareJsonMemory() { releaseSpareChunks(); }

void setJsonHeap(void* (*allocate)(size_t), void (*release)(void*)) {
  prepareJsonAllocator();
  // The spare chunks came from the heap being replaced.
  releaseSpareChunks();
  g_heapAllocate.store(allocate != nullptr ? allocate : &malloc, std::memory_order_relaxed);
  g_heapRelease.store(release != nullptr ? release : &free, std::memory_order_relaxed);
}

bool jsonDocumentsUseArenas() { return true; }

#else  // the shared cJSON keeps its allocator

void prepareJsonAllocator() {}

cJSON* parseJsonIntoDocument(const char* text, size_t length) {
  return cJSON_ParseWithLength(text, length);
}

void releaseJsonDocument(cJSON* root) { deleteJsonTree(root); }

void noteJsonIndexBuilt(const cJSON*) {}

void releaseSpareJsonMemory() {}

void setJsonHeap(void* (*allocate)(size_t), void (*release)(void*)) {
  if (allocate == nullptr && release == nullptr) {
    cJSON_InitHooks(nullptr);
    return;
  }
  cJSON_Hooks hooks{allocate, release};
  cJSON_InitHooks(&hooks);
}

bool jsonDocumentsUseArenas() { return false; }

#endif

}  // namespace internal
}  // namespace hux
