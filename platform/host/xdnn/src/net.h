// SPDX-License-Identifier: Apache-2.0
// A net: the options a caller sets, the loaded model, and the sessions made
// from it. The model is parsed when it is loaded; a session takes its own
// copy of its graph, so unloading the model leaves sessions running.
#ifndef XDNN_HOST_NET_H
#define XDNN_HOST_NET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fd_mapping.h"
#include "model_format.h"
#include "session.h"
#include "tflite/tflite_network.h"

namespace xdnn_host {

struct NetOptions {
  bool allocateOutput = true;
  int inferenceType = 0;
  int threads = 1;
  bool gpuFloat16 = false;
  int powerMode = 0;
  int frequencyHint = 0;
  int deadlineTime = 0;
  bool reduceUploadCount = false;
  const void* sharedBuffer = nullptr;
  int sharedBufferParams[3] = {0, 0, 0};
  bool importBufferForever = false;
  bool contextCreateListAsync = false;
  uint32_t growHeap = 0;
  int modelIndex = -1;  // negative: graph 0
  bool mmapModel = false;
  int mmapPrefetchPercent = 100;
};

struct Net {
  NetOptions options;
  bool loaded = false;
  Model model;
  // A TFLite model: its parsed network, and the subgraph `model` describes
  // (as its only graph, without operations).
  std::shared_ptr<const TfliteNetwork> tflite;
  int tfliteSubgraph = -1;
  // The model file while it is loaded mapped from its path.
  FdMapping modelMapping;
  std::vector<std::unique_ptr<Session>> sessions;
  std::string info;

  int graphIndex() const { return options.modelIndex < 0 ? 0 : options.modelIndex; }
  // The graph a new session runs, or null when the model index names none
  // (for a TFLite model: another subgraph than the loaded one).
  const Graph* activeGraph() const;

  // Parse `data` as the model (the runtime's own format, or TFLite by its
  // file identifier), replacing any loaded one. Returns 0;
  // XDNN_ERR_BAD_MODEL (the model does not parse, or the model index names
  // no graph of it); XDNN_ERR_NO_MEMORY (one session of the graph would
  // need more than kMaxNetBytes); for TFLite what parseTflite says. A
  // refused model writes its reason on stderr.
  int load(const uint8_t* data, size_t size);
  // Reads or maps the file (see NetOptions::mmapModel) and loads it.
  int loadPath(const char* path);
  void unload();
  int loadTflite(const uint8_t* data, size_t size);

  Session* findSession(const char* name) const;
  // Bytes held by the sessions of this net.
  uint64_t sessionMemory() const;
  // Refreshes `info` and returns it: "None" while no model is loaded.
  const char* describe();
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_NET_H
