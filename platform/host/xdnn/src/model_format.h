// SPDX-License-Identifier: Apache-2.0
// The host runtime's model file: one or more graphs, each with its input and
// output tensors and a short list of operations over them. The byte layout
// is described in platform/host/xdnn/README.md ("Model file").
#ifndef XDNN_HOST_MODEL_FORMAT_H
#define XDNN_HOST_MODEL_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xdnn_host {

enum OpCode : uint32_t {
  kOpCopy = 1,       // dst = src
  kOpScaleBias = 2,  // dst = src * scale[c] + bias[c]; params: C scales, then C biases
  kOpBox3x3 = 3,     // dst = mean of the 3x3 neighbourhood in each plane, edges replicated
  kOpClamp = 4,      // dst = min(max(src, lo), hi); params: lo, hi
};

// Limits. A file over any of them is refused whole by decodeModel
// (XDNN_ERR_BAD_MODEL at load): at most 16 graphs, 1 to 16 inputs and 1 to
// 16 outputs per graph, at most 64 operations, names of 1 to 63 bytes, each
// dimension 1..65535 and at most 2^24 elements per tensor (the product is
// computed with overflow checks).
//
// A net also holds at most kMaxNetBytes of session memory: every tensor of
// each of its sessions, channels padded as stored, plus two working arrays
// of doubles the size of the graph's largest tensor. A model whose selected
// graph alone needs more is refused at load with XDNN_ERR_NO_MEMORY; a
// session (or clone) that would take the net past the cap is not made. Each
// refusal writes one line, "libxdnn.so: ..." with the reason, on stderr.
// limits.md beside this runtime says the same for its users.
constexpr uint32_t kMaxGraphs = 16;
constexpr uint32_t kMaxTensorsPerSide = 16;
constexpr uint32_t kMaxOps = 64;
constexpr uint32_t kMaxNameLength = 63;
constexpr int32_t kMaxDimension = 65535;
constexpr int64_t kMaxElements = int64_t{1} << 24;
constexpr uint64_t kMaxNetBytes = uint64_t{512} << 20;

struct TensorDesc {
  std::string name;
  int32_t n = 1, h = 1, w = 1, c = 1;
  int32_t type = 8;
  int32_t format = 1;
  float scale = 1.0f;
  int32_t zeroPoint = 0;

  // Of a checked tensor (checkGraph), whose product cannot overflow.
  int64_t elements() const { return int64_t{n} * h * w * c; }
};

// Tensors of a graph are numbered inputs first, then outputs; an operation
// reads any tensor and writes an output.
struct OpDesc {
  uint32_t code = kOpCopy;
  uint32_t src = 0;
  uint32_t dst = 0;
  std::vector<float> params;
};

struct Graph {
  std::vector<TensorDesc> inputs;
  std::vector<TensorDesc> outputs;
  std::vector<OpDesc> ops;

  size_t tensorCount() const { return inputs.size() + outputs.size(); }
  const TensorDesc& tensor(size_t index) const {
    return index < inputs.size() ? inputs[index] : outputs[index - inputs.size()];
  }
};

struct Model {
  std::vector<Graph> graphs;
};

const char* opName(uint32_t code);
// Number of parameters the operation takes for `channels` channels, or -1
// for an unknown code.
int64_t opParamCount(uint32_t code, int32_t channels);

// Checks a graph against the rules of the format (names, shapes, types,
// operation operands and parameters). Returns an empty text when it holds,
// else why not.
std::string checkGraph(const Graph& graph);

// Parses and checks a whole file. Returns false with the reason in `why`,
// and `model` empty, when the bytes are not a valid model (short, bad magic
// or version, a limit broken, trailing bytes).
bool decodeModel(const uint8_t* data, size_t size, Model& model, std::string& why);

// The file bytes of a model (not checked; checkGraph first).
std::vector<uint8_t> encodeModel(const Model& model);

}  // namespace xdnn_host

#endif  // XDNN_HOST_MODEL_FORMAT_H
