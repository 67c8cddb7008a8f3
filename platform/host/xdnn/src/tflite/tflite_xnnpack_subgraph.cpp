// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_xnnpack_subgraph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tflite/tflite_xnnpack.h"
#include "tflite/tflite_xnnpack_builder.h"

namespace xdnn_host {

namespace {

// XNNPACK's kernels read, and never use, bytes past the data in its own
// buffers (padding, partial vectors). Handing it zeroed memory keeps every
// byte it reads defined: results that cannot depend on what memory held
// before, and a valgrind run that sees no use of uninitialised values.
void* zeroedAllocate(void*, size_t size) { return calloc(1, size); }
void* reallocate(void*, void* pointer, size_t size) { return realloc(pointer, size); }
void deallocate(void*, void* pointer) { free(pointer); }
// posix_memalign takes only alignments that are a multiple of the pointer size, so smaller
// requests are raised to it. Memory from it may be released with free, which lets deallocate()
// serve both kinds of allocation.
void* zeroedAlignedAllocate(void*, size_t alignment, size_t size) {
  void* memory = nullptr;
  if (posix_memalign(&memory, std::max(alignment, sizeof(void*)), size) != 0) return nullptr;
  memset(memory, 0, size);
  return memory;
}

// Returns false when XNNPACK cannot initialise, which defineXnnpackSubgraph() turns into a
// refusal. The allocator is static, so the pointer passed stays valid after the call.
bool initialised() {
  // XNNPACK initialises once per process (later calls return at once); it is
  // never deinitialised, as executors may outlive any static object.
  static const xnn_allocator kZeroingAllocator = {nullptr, zeroedAllocate, reallocate, deallocate,
                                                  zeroedAlignedAllocate, deallocate};
  return xnn_initialize(&kZeroingAllocator) == xnn_status_success;
}

uint32_t externalCount(const TfliteGraph& graph) {
  return static_cast<uint32_t>(graph.inputs.size() + graph.outputs.size());
}

}  // namespace

XnnpackSubgraph defineXnnpackSubgraph(const TfliteGraph& graph, XnnpackWeights* store, bool liveOnly,
                                      std::string& why) {
  if (!initialised()) {
    why = "XNNPACK does not run on this processor";
    return nullptr;
  }
  xnn_subgraph_t raw = nullptr;
  if (xnn_create_subgraph(externalCount(graph), 0, &raw) != xnn_status_success) {
    why = "XNNPACK could not make a subgraph";
    return nullptr;
  }
  XnnpackSubgraph subgraph(raw);
  XnnpackBuilder builder(graph, subgraph.get(), store, liveOnly);
  if (!builder.build()) {
    why = builder.why;
    return nullptr;
  }
  return subgraph;
}

bool xnnpackAvailable() { return true; }

// Builds a throwaway subgraph with every operator included, even those no output needs, and with
// constants left in the file's memory. An empty string means it could be defined; making a runtime
// from it is not tried here.
std::string xnnpackRefusal(const TfliteGraph& graph) {
  std::string why;
  XnnpackSubgraph subgraph = defineXnnpackSubgraph(graph, nullptr, false, why);
  return subgraph ? std::string() : why;
}

}  // namespace xdnn_host
