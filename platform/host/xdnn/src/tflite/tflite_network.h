// SPDX-License-Identifier: Apache-2.0
// TFLite models in the host runtime: a parsed network and the executor that
// runs it on an Arm NN backend. Built against Arm NN when the build has it;
// otherwise every call reports the TFLite path unavailable.
#ifndef XDNN_HOST_TFLITE_NETWORK_H
#define XDNN_HOST_TFLITE_NETWORK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model_format.h"

namespace xdnn_host {

// One subgraph of a TFLite file, parsed and checked; shared by the net that
// loaded it and the sessions made from it.
struct TfliteNetwork;

// Runs one network on one backend over caller-given memory.
class TfliteExecutor {
 public:
  virtual ~TfliteExecutor() = default;
  // One inference: `inputs` and `outputs` hold one address per model input
  // and output, in model order, each aligned to kTfliteBufferAlignment and
  // holding the tensor in the model's type, dense NHWC. The backend reads
  // and writes them in place. Returns 0 or a runtime error code.
  virtual int run(void* const* inputs, void* const* outputs) = 0;
};

// Alignment of memory the executor takes in place.
constexpr size_t kTfliteBufferAlignment = 16;

// True when this build runs TFLite models.
bool tfliteAvailable();

// Parses subgraph `index` of a TFLite file and describes its inputs and
// outputs in `graph` (names, NHWC shapes, element types, quantisation; no
// operations). Returns 0; XDNN_ERR_BAD_MODEL for bytes that are not a valid
// TFLite model or no such subgraph; XDNN_ERR_UNSUPPORTED for an operation,
// type or rank the runtime does not run, or a build without Arm NN. Every
// failure writes one line on stderr.
int parseTflite(const uint8_t* data, size_t size, int index, std::shared_ptr<const TfliteNetwork>& network,
                Graph& graph);

// Makes the executor of `network` on the backend of `inferenceType`.
// Returns 0; XDNN_ERR_UNSUPPORTED (with one line on stderr naming the
// backend) when that backend is not there; another code when the backend
// rejects the network.
int createTfliteExecutor(const TfliteNetwork& network, int inferenceType, std::unique_ptr<TfliteExecutor>& executor);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_NETWORK_H
