// SPDX-License-Identifier: Apache-2.0
// The runtime's own reading of a TFLite subgraph: every tensor and operator
// of subgraph 0 of a (selected) file, bounds-checked against the bytes, for
// the back ends that build the network themselves. Operators it does not
// know are kept by code, so that a back end can say which one it lacks.
#ifndef XDNN_HOST_TFLITE_GRAPH_H
#define XDNN_HOST_TFLITE_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xdnn_host {

// Values of the TFLite schema (version 3) that the runtime reads.
enum TfliteTensorType : int32_t {
  kTfliteFloat32 = 0,
  kTfliteFloat16 = 1,
  kTfliteInt32 = 2,
  kTfliteUint8 = 3,
  kTfliteInt64 = 4,
  kTfliteInt16 = 7,
  kTfliteInt8 = 9,
};

enum TfliteBuiltin : int32_t {
  kTfliteAdd = 0,
  kTfliteAveragePool2d = 1,
  kTfliteConcatenation = 2,
  kTfliteConv2d = 3,
  kTfliteDepthwiseConv2d = 4,
  kTfliteDepthToSpace = 5,
  kTfliteDequantize = 6,
  kTfliteFullyConnected = 9,
  kTfliteLogistic = 14,
  kTfliteMaxPool2d = 17,
  kTfliteMul = 18,
  kTfliteRelu = 19,
  kTfliteReluN1To1 = 20,
  kTfliteRelu6 = 21,
  kTfliteReshape = 22,
  kTfliteResizeBilinear = 23,
  kTfliteSoftmax = 25,
  kTfliteTanh = 28,
  kTfliteCustom = 32,
  kTflitePad = 34,
  kTfliteMean = 40,
  kTfliteSub = 41,
  kTfliteDiv = 42,
  kTfliteSqueeze = 43,
  kTflitePrelu = 54,
  kTflitePadV2 = 60,
  kTfliteTransposeConv = 67,
  kTfliteResizeNearestNeighbor = 97,
  kTfliteLeakyRelu = 98,
  kTfliteQuantize = 114,
  kTfliteHardSwish = 117,
};

enum TfliteActivation : int32_t {
  kTfliteActNone = 0,
  kTfliteActRelu = 1,
  kTfliteActReluN1To1 = 2,
  kTfliteActRelu6 = 3,
};
enum TflitePadding : int32_t { kTflitePadSame = 0, kTflitePadValid = 1 };

struct TfliteTensor {
  std::string name;
  std::vector<int32_t> shape;
  int32_t type = kTfliteFloat32;
  // Per-tensor quantisation: set when the tensor carries exactly one scale.
  bool quantised = false;
  float scale = 0.0f;
  int64_t zeroPoint = 0;
  // Every scale the tensor carries (several: one per slice along
  // `quantizedDimension`, as per-channel weights have them) and whether
  // every zero point is 0.
  std::vector<float> scales;
  int32_t quantizedDimension = 0;
  bool zeroPointsZero = true;
  // Constant data inside the file (weights, biases), or null for a tensor
  // the network computes or takes as input.
  const uint8_t* data = nullptr;
  size_t dataSize = 0;

  // Elements of the shape (1 for a scalar); -1 when a dimension is not
  // positive or the product passes 2^31.
  int64_t elements() const;
};

// One operator, with the options of the operators the model tool writes (the
// schema's defaults where the file gives none).
struct TfliteOperator {
  int32_t code = -1;  // TfliteBuiltin, or another builtin the runtime does not know
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
  bool hasOptions = false;
  int32_t padding = kTflitePadSame;
  int32_t strideW = 0, strideH = 0;
  int32_t dilationW = 1, dilationH = 1;
  int32_t filterW = 0, filterH = 0;
  int32_t depthMultiplier = 0;
  int32_t activation = kTfliteActNone;
  int32_t axis = 0;
  bool keepDims = false;            // MEAN
  bool keepNumDims = false;         // FULLY_CONNECTED
  float beta = 1.0f;                // SOFTMAX
  float alpha = 0.0f;               // LEAKY_RELU
  bool alignCorners = false;        // RESIZE_*
  bool halfPixelCenters = false;    // RESIZE_*
  int32_t blockSize = 0;            // DEPTH_TO_SPACE
  std::vector<int32_t> squeezeDims; // SQUEEZE
};

struct TfliteGraph {
  std::vector<TfliteTensor> tensors;
  std::vector<TfliteOperator> operators;
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
};

// Reads subgraph 0 of a TFLite flatbuffer. Tensors point into `data`, which
// must outlive `graph`. Returns false with the reason in `why` when any
// table, vector, string or buffer lies outside the bytes; a tensor or
// operator names a buffer, opcode or tensor the file does not have (-1, an
// omitted optional input, only for operators the runtime does not know); a
// tensor has a dimension below 1 or a rank above 8; or an
// operator the runtime knows lacks its options or has operand counts,
// ranks, strides, windows, dilations or an axis outside what it takes.
// What this refuses is malformed for every reader (Arm NN's parser trusts
// it and would crash).
bool readTfliteGraph(const uint8_t* data, size_t size, TfliteGraph& graph, std::string& why);

// Multiply-adds of one run of a read graph (each operator other than the
// convolutions and pools counted as one per output element): what a run
// costs.
uint64_t tfliteMultiplyAdds(const TfliteGraph& graph);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_GRAPH_H
