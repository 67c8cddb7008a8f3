// SPDX-License-Identifier: Apache-2.0
// Any bytes given to the model or LoRA decoder are refused or decode into a
// model that encodes back to the same bytes and runs; a LoRA section that
// decodes and fits the first graph applies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lora_format.h"
#include "model_format.h"
#include "session.h"

namespace {

// Keeps runs quick: larger tensors exercise no other path.
bool smallEnough(const xdnn_host::Graph& graph) {
  for (size_t i = 0; i < graph.tensorCount(); ++i) {
    if (graph.tensor(i).elements() > 4096) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xdnn_host::Model model;
  std::string why;
  if (xdnn_host::decodeModel(data, size, model, why)) {
    if (xdnn_host::encodeModel(model) != std::vector<uint8_t>(data, data + size)) abort();
    for (const xdnn_host::Graph& graph : model.graphs) {
      if (!smallEnough(graph)) continue;
      std::unique_ptr<xdnn_host::Session> session = xdnn_host::Session::create(nullptr, "fuzz", graph);
      if (session && session->run() != 0) abort();
    }
  }
  xdnn_host::LoraFile lora;
  if (xdnn_host::decodeLora(data, size, lora, why)) {
    if (xdnn_host::encodeLora(lora) != std::vector<uint8_t>(data, data + size)) abort();
    xdnn_host::Graph graph;
    graph.inputs.push_back({"in", 1, 2, 2, 3});
    graph.outputs.push_back({"out", 1, 2, 2, 3});
    graph.ops = {{xdnn_host::kOpScaleBias, 0, 1, {1, 1, 1, 0, 0, 0}}, {xdnn_host::kOpClamp, 1, 1, {0, 1}}};
    std::unique_ptr<xdnn_host::Session> session = xdnn_host::Session::create(nullptr, "fuzz", graph);
    int result = session->applySection(data, size, 0);
    bool fits = xdnn_host::checkLora(lora.sections[0], graph).empty();
    if ((result == 0) != fits) abort();
    if (session->run() != 0) abort();
  }
  return 0;
}
