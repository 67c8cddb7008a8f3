// SPDX-License-Identifier: Apache-2.0
// A TFLite graph checked and defined as an XNNPACK subgraph: every operator
// of tflite_graph.h in XNNPACK's terms, with the checks XNNPACK relies on
// for memory safety (shapes, operands, scales) made here first.
#ifndef XDNN_HOST_TFLITE_XNNPACK_SUBGRAPH_H
#define XDNN_HOST_TFLITE_XNNPACK_SUBGRAPH_H

#include <xnnpack.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tflite/tflite_graph.h"

namespace xdnn_host {

struct XnnpackSubgraphDeleter {
  void operator()(xnn_subgraph* subgraph) const { xnn_delete_subgraph(subgraph); }
};
using XnnpackSubgraph = std::unique_ptr<xnn_subgraph, XnnpackSubgraphDeleter>;
// Copies of the constant data a subgraph points at, aligned, alive as long
// as the runtimes made from it.
using XnnpackWeights = std::vector<std::unique_ptr<uint8_t[]>>;

// Defines `graph` in a new subgraph whose external values are the graph's
// inputs (ids 0..I-1), then its outputs (I..I+O-1). With `store`, constant
// data is copied there; without, the subgraph points into the graph's file
// (only to be checked). With `liveOnly`, operators whose results no output
// needs are left out (XNNPACK gives a value nothing reads no memory).
// Null, with the first reason in `why`, when XNNPACK does not run it.
XnnpackSubgraph defineXnnpackSubgraph(const TfliteGraph& graph, XnnpackWeights* store, bool liveOnly,
                                      std::string& why);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_XNNPACK_SUBGRAPH_H
