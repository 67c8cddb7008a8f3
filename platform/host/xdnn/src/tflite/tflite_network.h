// SPDX-License-Identifier: Apache-2.0
// TFLite models in the host runtime: a parsed network and the executors that
// run it, on XNNPACK (the CPU inference types, when it runs every operator)
// or on an Arm NN backend. Each back end is built when the build finds it;
// without either, models are recognised and refused.
#ifndef XDNN_HOST_TFLITE_NETWORK_H
#define XDNN_HOST_TFLITE_NETWORK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model_format.h"
#include "tflite/tflite_graph.h"

namespace xdnn_host {

// Runs one network on one back end over caller-given memory.
class TfliteExecutor {
 public:
  virtual ~TfliteExecutor() = default;
  // One inference: `inputs` and `outputs` hold one address per model input
  // and output, in model order, each aligned to kTfliteBufferAlignment and
  // holding the tensor in the model's type, dense NHWC, with inputSlack()
  // readable bytes after each input. The back end reads and writes them in
  // place. Returns 0 or a runtime error code (with one line on stderr).
  virtual int run(void* const* inputs, void* const* outputs) = 0;
  // Bytes past an input's end that the back end may read (never write).
  virtual size_t inputSlack() const { return 0; }
};

// Alignment of memory the executors take in place.
constexpr size_t kTfliteBufferAlignment = 16;
// The most inputSlack() of any back end: a session's own input memory
// leaves this much after each input.
constexpr size_t kTfliteInputSlack = 16;

// The network as Arm NN parsed it (tflite_armnn.cpp), for the Arm NN back
// end and as the reference of what a file holds.
struct ArmnnNetwork;

// One subgraph of a TFLite file, parsed and checked; shared by the net that
// loaded it, the sessions made from it and their executors.
struct TfliteNetwork {
  // The file with the chosen subgraph as its only one; `graph` points in.
  std::vector<uint8_t> bytes;
  TfliteGraph graph;
  // Empty when XNNPACK runs every operator of `graph`, else why not.
  std::string xnnpackRefusal;
  // Null in a build without Arm NN, or when Arm NN does not take the
  // network (`armnnRefusal` says why) and XNNPACK runs it.
  std::shared_ptr<const ArmnnNetwork> armnn;
  std::string armnnRefusal;
};

// True when this build runs TFLite models (through either back end).
bool tfliteAvailable();

// Parses subgraph `index` of a TFLite file and describes its inputs and
// outputs in `graph` (names, NHWC shapes, element types, quantisation; no
// operations). With Arm NN in the build its parser decides what loads;
// without it the runtime's own reading does, and only networks XNNPACK runs
// load. Returns 0; XDNN_ERR_BAD_MODEL for bytes that are not a valid TFLite
// model or no such subgraph; XDNN_ERR_UNSUPPORTED for an operation, type or
// rank the runtime does not run, or a build without either back end. Every
// failure writes one line on stderr.
int parseTflite(const uint8_t* data, size_t size, int index, std::shared_ptr<const TfliteNetwork>& network,
                Graph& graph);

// What a session asks of its executor.
struct TfliteRequest {
  int inferenceType = 0;
  int threads = 1;
  std::string session;  // the session's name, for the line that reports the choice
};

// Makes the executor of `network` for a session: the CPU inference types
// run on XNNPACK when it runs the network, else on Arm NN; the others on
// their Arm NN backend. XDNN_HOST_TFLITE_BACKEND=xnnpack or =armnn in the
// environment forces one for the CPU types, =cpuref Arm NN's reference
// backend CpuRef (a forced back end that cannot run the network fails). The choice is reported in one line on stderr ("libxdnn.so info:
// ..."), and `backend` names it ("XNNPACK", "Arm NN CpuRef"). Returns 0;
// XDNN_ERR_UNSUPPORTED (with one line on stderr naming the backend) when no
// back end of the type can run it; another code on other failures.
int createTfliteExecutor(const std::shared_ptr<const TfliteNetwork>& network, const TfliteRequest& request,
                         std::unique_ptr<TfliteExecutor>& executor, std::string& backend);

// Describes one input or output as the runtime reports it: rank 1 to 4,
// aligned to the right of NHWC (a [N, C] tensor is N x 1 x 1 x C), each
// dimension 1..65535, at most 2^24 elements, an element type of the runtime
// (XDNN_TYPE_*, 0 for none), and the quantisation of a quantised type (1 and
// 0 otherwise). Returns false with the reason in `why`.
bool describeTensor(const std::string& name, const std::vector<int64_t>& shape, int type, float scale,
                    int32_t zeroPoint, TensorDesc& desc, std::string& why);

// The inputs and outputs of a graph the runtime read itself, described as
// describeTensor says (what a build without Arm NN reports).
bool describeTfliteGraph(const TfliteGraph& graph, Graph& described, std::string& why);

// The Arm NN side (tflite_armnn.cpp, or tflite_unavailable.cpp without it).
bool armnnAvailable();
// Parses `bytes` (a file whose only subgraph is the chosen one, `read` by
// the runtime) and describes it as parseTflite says. Returns 0, or
// XDNN_ERR_UNSUPPORTED with the reason in `refusal` (no line written) when
// Arm NN 20.08 does not take the network: an operator its parser lacks, a
// form of one it refuses, or what its parser says.
int parseArmnn(const std::vector<uint8_t>& bytes, const TfliteGraph& read, std::shared_ptr<const ArmnnNetwork>& network,
               Graph& graph, std::string& refusal);
// The executor on the Arm NN backend of `inferenceType` (with
// `referenceOnly`, CpuRef for a CPU type even where CpuAcc loads); `backend`
// names it.
int createArmnnExecutor(const ArmnnNetwork& network, int inferenceType, bool referenceOnly,
                        std::unique_ptr<TfliteExecutor>& executor, std::string& backend);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_NETWORK_H
