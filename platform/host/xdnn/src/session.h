// SPDX-License-Identifier: Apache-2.0
// A session: one graph of a loaded model made ready to run, with its own
// input and output tensors and its own copy of the operations' parameters.
#ifndef XDNN_HOST_SESSION_H
#define XDNN_HOST_SESSION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model_format.h"
#include "tensor.h"
#include "tflite/tflite_network.h"

namespace xdnn_host {

struct Net;

class Session {
 public:
  // Builds the session's tensors (zeroed) and its working memory, and for a
  // TFLite model (`tflite` set) its executor on the backend of the net's
  // inference type; null when memory runs out, when the executor cannot be
  // made, or when the session would take `net` past kMaxNetBytes (one line
  // on stderr says so).
  static std::unique_ptr<Session> create(Net* net, const std::string& name, const Graph& graph,
                                         std::shared_ptr<const TfliteNetwork> tflite = nullptr);

  // Bytes a session of `graph` (a checked one) holds: its tensors as stored
  // and two working arrays of the largest.
  static uint64_t memoryFor(const Graph& graph);

  // A new session over the same graph, with the current parameters and
  // copies of the tensors' contents.
  std::unique_ptr<Session> clone(const std::string& name) const;

  // One inference: registered inputs are read from their host tensors, the
  // operations run in order, and outputs with a registered or imported host
  // tensor are written into it (an import lasts one run unless the net
  // imports buffers forever). Allocates nothing.
  int run();

  // Forgets every link of this session's tensors to `host`.
  void forgetHost(const Tensor* host);

  // TFLite sessions take a host tensor's memory in place when it holds the
  // session tensor's type and shape, densely, suitably aligned (an input
  // also with the bytes after it that the back end may read): an upload
  // then only links it, and an output's result is written straight into the
  // host tensor of its last download.
  bool bindsInPlace(const Tensor& host, const Tensor& sessionTensor) const;
  // Copies an output's latest result into `host`, unless it is there already.
  int download(Tensor& sessionTensor, Tensor& host);

  // Applies section `index` of a LoRA section file (see lora_format.h).
  // Returns 0; XDNN_ERR_BAD_MODEL when the bytes do not parse or the
  // section does not fit this graph; XDNN_ERR_INVALID_ARGUMENT when the
  // file has no such section. On failure the parameters stay as they were.
  int applySection(const uint8_t* data, size_t size, int index);

  size_t inputCount() const { return mGraph.inputs.size(); }
  size_t outputCount() const { return mGraph.outputs.size(); }
  Tensor* input(int64_t index) const;
  Tensor* output(int64_t index) const;
  Tensor* findInput(const char* name) const;
  Tensor* findOutput(const char* name) const;
  const Graph& graph() const { return mGraph; }

  const std::string& name() const { return mName; }
  // The back end a TFLite session runs on ("XNNPACK", "Arm NN CpuRef");
  // empty for the runtime's own models.
  const std::string& backend() const { return mBackend; }
  uint64_t memory() const { return mMemory; }
  Net* net() const { return mNet; }
  bool warm = false;

 private:
  Session() = default;
  Tensor* findNamed(const char* name, size_t first, size_t last, const char* kind) const;
  int runOps();
  int runTflite();
  void loadReal(const Tensor& t, std::vector<double>& out) const;
  void storeReal(const std::vector<double>& in, Tensor& t) const;

  Net* mNet = nullptr;
  std::string mName;
  uint64_t mMemory = 0;
  Graph mGraph;
  std::vector<OpDesc> mBaseOps;
  std::vector<std::unique_ptr<Tensor>> mTensors;  // inputs, then outputs
  std::vector<double> mScratch;
  std::vector<double> mResult;
  std::shared_ptr<const TfliteNetwork> mTflite;
  std::unique_ptr<TfliteExecutor> mExecutor;
  std::string mBackend;
  std::vector<void*> mInputMemory;
  std::vector<void*> mOutputMemory;
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_SESSION_H
