// SPDX-License-Identifier: Apache-2.0
// A TFLite file through the host runtime's load (the subgraph choice, the
// runtime's own reading of the network, the XNNPACK check and, where the
// build has it, Arm NN's parser), then a session on the back end
// XDNN_HOST_TFLITE_BACKEND forces (XNNPACK unless it says "armnn" or
// "cpuref", which need a build with Arm NN: the fuzz-armnn preset) and one
// run over zeroed inputs. A load answers 0 or a model code; a session made
// on XNNPACK runs; with Arm NN in the build, the runtime's own description
// of the inputs and outputs equals Arm NN's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net.h"
#include "platform/xdnn_runtime.h"
#include "tflite/tflite_network.h"

namespace {

// Keeps runs quick: bigger networks exercise no other path.
bool cheap(const xdnn_host::TfliteGraph& graph) {
  uint64_t elements = 0;
  for (const xdnn_host::TfliteTensor& t : graph.tensors) {
    const int64_t count = t.elements();
    if (count > 0) elements += static_cast<uint64_t>(count);
  }
  return elements <= (1u << 18) && xdnn_host::tfliteMultiplyAdds(graph) <= (1u << 22);
}

bool sameDescription(const xdnn_host::TensorDesc& a, const xdnn_host::TensorDesc& b) {
  return a.name == b.name && a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c && a.type == b.type &&
         a.format == b.format && a.scale == b.scale && a.zeroPoint == b.zeroPoint;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDNN_HOST_TFLITE_BACKEND", "xnnpack", 0);  // a back end given in the environment stays
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xdnn_host::Net net;
  net.options.inferenceType = 1;
  const int loaded = net.load(data, size);
  if (loaded != XDNN_OK) {
    if (loaded != XDNN_ERR_BAD_MODEL && loaded != XDNN_ERR_UNSUPPORTED && loaded != XDNN_ERR_NO_MEMORY) abort();
    return 0;
  }
  if (!net.tflite) return 0;  // the runtime's own format: its own fuzzer covers it
  const xdnn_host::TfliteNetwork& network = *net.tflite;
  const bool onXnnpack = strcmp(getenv("XDNN_HOST_TFLITE_BACKEND"), "xnnpack") == 0;
  if (onXnnpack && !network.xnnpackRefusal.empty()) return 0;
  const xdnn_host::Graph& described = net.model.graphs.at(0);
  xdnn_host::Graph own;
  std::string why;
  // With Arm NN in the build (the fuzz-armnn preset) its parser describes
  // the network; the runtime's own reading must agree.
  if (network.xnnpackRefusal.empty() && xdnn_host::armnnAvailable() &&
      xdnn_host::describeTfliteGraph(network.graph, own, why)) {
    if (own.inputs.size() != described.inputs.size() || own.outputs.size() != described.outputs.size()) abort();
    for (size_t i = 0; i < own.tensorCount(); ++i) {
      if (!sameDescription(own.tensor(i), described.tensor(i))) abort();
    }
  }
  if (!cheap(network.graph)) return 0;
  std::unique_ptr<xdnn_host::Session> session = xdnn_host::Session::create(&net, "fuzz", described, net.tflite);
  // A session XNNPACK made runs; Arm NN may refuse a run of what it built
  // (with its line), which is no fault of the file's.
  const int ran = session ? session->run() : XDNN_OK;
  if (ran != XDNN_OK && (onXnnpack || ran != XDNN_ERR_BAD_STATE)) abort();
  return 0;
}
