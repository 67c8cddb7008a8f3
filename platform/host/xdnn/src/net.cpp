// SPDX-License-Identifier: Apache-2.0
#include "net.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "diagnostics.h"
#include "platform/xdnn_runtime.h"
#include "tflite/tflite_file.h"

namespace xdnn_host {

// Gets a model into the net, from bytes or from a path, and answers which graph is active, what is
// loaded and what the sessions hold. loadPath obtains the file's bytes and passes them to load,
// which tells the format by the file identifier. For the runtime's own format, load works on a
// local model and touches the net only after the last check, so a refused file leaves the earlier
// model in place. The model index is read again on each query, so changing it after a load changes
// the active graph.
int Net::load(const uint8_t* data, size_t size) {
  if (hasTfliteIdentifier(data, size)) return loadTflite(data, size);
  Model parsed;
  std::string why;
  if (!decodeModel(data, size, parsed, why)) {
    writeDiagnostic("model refused: " + why);
    return XDNN_ERR_BAD_MODEL;
  }
  if (static_cast<size_t>(graphIndex()) >= parsed.graphs.size()) return XDNN_ERR_BAD_MODEL;
  const uint64_t need = Session::memoryFor(parsed.graphs[static_cast<size_t>(graphIndex())]);
  if (need > kMaxNetBytes) {
    writeDiagnostic("model refused: a session of graph " + std::to_string(graphIndex()) + " needs " +
                    std::to_string(need) + " bytes, a net may take " + std::to_string(kMaxNetBytes));
    return XDNN_ERR_NO_MEMORY;
  }
  // Nothing can be refused from here on. The TFLite fields are cleared too, because activeGraph
  // and describe test them first.
  model = std::move(parsed);
  tflite.reset();
  tfliteSubgraph = -1;
  loaded = true;
  return XDNN_OK;
}

// A model file that cannot be had is named with the reason: the caller's
// line carries only the code.
int Net::loadPath(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    writeDiagnostic(std::string("cannot open model ") + path + ": " + strerror(errno));
    return XDNN_ERR_IO;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    const bool regular = S_ISREG(info.st_mode);
    close(fd);
    writeDiagnostic(std::string("cannot load model ") + path + ": " +
                    (regular ? "the file is empty" : "not a regular file"));
    return XDNN_ERR_IO;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  int result;
  if (options.mmapModel) {
    FdMapping mapping;
    result = mapping.map(fd, 0, size, false);
    close(fd);
    if (result != XDNN_OK) return result;
    // Dividing first keeps the product from overflowing: 1050 bytes at 50 percent give 10 * 50 =
    // 500. A file under 100 bytes gives 0 and no advice.
    size_t ahead = size / 100 * static_cast<size_t>(options.mmapPrefetchPercent);
    if (ahead > 0) madvise(mapping.data(), ahead, MADV_WILLNEED);
    result = load(mapping.data(), size);
    // After the swap the local object holds the previous file's mapping and releases it on return;
    // after a refusal it releases the new one instead.
    if (result == XDNN_OK) modelMapping.swap(mapping);
    return result;
  }
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (!bytes) {
    close(fd);
    return XDNN_ERR_NO_MEMORY;
  }
  size_t done = 0;
  int readError = 0;
  // One read may return fewer bytes than asked. A result of 0 ends the loop with readError still
  // 0, which tells a shortened file from a failed read.
  while (done < size) {
    ssize_t got = read(fd, bytes.get() + done, size - done);
    if (got < 0) readError = errno;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  if (done != size) {
    writeDiagnostic(std::string("cannot read model ") + path + ": " +
                    (readError != 0 ? strerror(readError) : "the file got shorter while it was read"));
    return XDNN_ERR_IO;
  }
  result = load(bytes.get(), size);
  if (result == XDNN_OK) modelMapping.reset();
  return result;
}

void Net::unload() {
  model.graphs.clear();
  tflite.reset();
  tfliteSubgraph = -1;
  modelMapping.reset();
  loaded = false;
}

const Graph* Net::activeGraph() const {
  if (!loaded) return nullptr;
  // A TFLite model keeps its one graph at position 0 whatever its subgraph number: with subgraph 2
  // loaded, index 2 gives graphs[0] and index 0 gives null.
  if (tflite) return graphIndex() == tfliteSubgraph ? &model.graphs[0] : nullptr;
  return static_cast<size_t>(graphIndex()) < model.graphs.size() ? &model.graphs[static_cast<size_t>(graphIndex())]
                                                                  : nullptr;
}

Session* Net::findSession(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const auto& session : sessions) {
    if (session->name() == name) return session.get();
  }
  return nullptr;
}

uint64_t Net::sessionMemory() const {
  uint64_t total = 0;
  for (const auto& session : sessions) total += session->memory();
  return total;
}

// The pointer returned is into info, so the next call may invalidate it. A typical text is "graph
// 0 of 2: inputs a b, outputs c, 3 ops".
const char* Net::describe() {
  if (!loaded) {
    info = "None";
    return info.c_str();
  }
  const Graph* active = activeGraph();
  if (active == nullptr) {
    info = "no graph " + std::to_string(graphIndex());
    return info.c_str();
  }
  const Graph& graph = *active;
  info = tflite ? "TFLite subgraph " + std::to_string(tfliteSubgraph) + ": inputs"
                : "graph " + std::to_string(graphIndex()) + " of " + std::to_string(model.graphs.size()) + ": inputs";
  for (const TensorDesc& t : graph.inputs) info += " " + t.name;
  info += ", outputs";
  for (const TensorDesc& t : graph.outputs) info += " " + t.name;
  if (!tflite) info += ", " + std::to_string(graph.ops.size()) + " ops";
  return info.c_str();
}

}  // namespace xdnn_host
