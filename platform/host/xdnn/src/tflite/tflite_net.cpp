// SPDX-License-Identifier: Apache-2.0
// Loading a TFLite model into a net: the subgraph the model index names is
// parsed, and described as the net's only graph.
#include "net.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {

int Net::loadTflite(const uint8_t* data, size_t size) {
  std::shared_ptr<const TfliteNetwork> network;
  Graph graph;
  int result = parseTflite(data, size, graphIndex(), network, graph);
  if (result != XDNN_OK) return result;
  model.graphs.clear();
  model.graphs.push_back(std::move(graph));
  tflite = std::move(network);
  tfliteSubgraph = graphIndex();
  loaded = true;
  return XDNN_OK;
}

}  // namespace xdnn_host
