// SPDX-License-Identifier: Apache-2.0
// The TFLite path on XNNPACK: a subgraph read by the runtime itself
// (tflite_graph.h) is checked operator by operator, defined once as an
// XNNPACK subgraph and made into a runtime that reads inputs and writes
// outputs in the callers' memory.
#ifndef XDNN_HOST_TFLITE_XNNPACK_H
#define XDNN_HOST_TFLITE_XNNPACK_H

#include <memory>
#include <string>

#include "tflite/tflite_graph.h"
#include "tflite/tflite_network.h"

namespace xdnn_host {

// True when this build has XNNPACK.
bool xnnpackAvailable();

// Empty when this build has XNNPACK and it runs every operator of `graph`
// with the graph's types, shapes and quantisation; else the first reason it
// does not ("operator 3 (MUL): ..."). Checks everything an executor relies
// on for memory safety, so a graph that passes cannot make XNNPACK read or
// write outside a tensor.
std::string xnnpackRefusal(const TfliteGraph& graph);

// Makes the executor of a graph that xnnpackRefusal accepted, with `threads`
// worker threads (1: the caller's thread alone). `keepAlive` holds the
// memory `graph` points into for the executor's lifetime. Returns 0, or
// XDNN_ERR_UNSUPPORTED with the reason in `why` when XNNPACK refuses it
// (for example a parameter it does not run), or XDNN_ERR_NO_MEMORY.
int createXnnpackExecutor(std::shared_ptr<const void> keepAlive, const TfliteGraph& graph, int threads,
                          std::unique_ptr<TfliteExecutor>& executor, std::string& why);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_XNNPACK_H
