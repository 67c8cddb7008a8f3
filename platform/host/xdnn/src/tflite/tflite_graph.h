// SPDX-License-Identifier: Apache-2.0
// The runtime's own reading of a TFLite subgraph: every tensor and operator
// of subgraph 0 of a (selected) file, bounds-checked against the bytes and
// each operator checked by its row of the operator table
// (tflite_operator_checks.h), before any parser or back end sees the file.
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
  kTfliteSpaceToDepth = 26,
  kTfliteTanh = 28,
  kTfliteCustom = 32,
  kTflitePad = 34,
  kTfliteTranspose = 39,
  kTfliteMean = 40,
  kTfliteSub = 41,
  kTfliteDiv = 42,
  kTfliteSqueeze = 43,
  kTfliteExp = 47,
  kTflitePrelu = 54,
  kTfliteMaximum = 55,
  kTfliteMinimum = 57,
  kTfliteNeg = 59,
  kTflitePadV2 = 60,
  kTfliteTransposeConv = 67,
  kTfliteResizeNearestNeighbor = 97,
  kTfliteLeakyRelu = 98,
  kTfliteMirrorPad = 100,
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

// MIRROR_PAD: REFLECT leaves the edge out of the mirror, SYMMETRIC repeats it.
enum TfliteMirrorMode : int32_t { kTfliteMirrorReflect = 0, kTfliteMirrorSymmetric = 1 };

struct TfliteTensor {
  std::string name;
  std::vector<int32_t> shape;
  int32_t type = kTfliteFloat32;
  // Per-tensor quantisation: set when the tensor carries exactly one scale.
  bool quantised = false;
  float scale = 0.0f;
  int64_t zeroPoint = 0;
  // Every scale and zero point the file gives, and the axis they run along
  // when there are several (per-channel weights and their biases).
  std::vector<float> scales;
  std::vector<int64_t> zeroPoints;
  int32_t quantisedAxis = 0;
  // Constant data inside the file (weights, biases), or null for a tensor
  // the network computes or takes as input.
  const uint8_t* data = nullptr;
  size_t dataSize = 0;

  // Elements of the shape (1 for a scalar); -1 when a dimension is not
  // positive or the product passes 2^31.
  int64_t elements() const;
};

// One operator, with the options its row of the operator table reads (the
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
  bool alignCorners = false, halfPixelCenters = false;  // the resizes
  bool keepDims = false;                                // MEAN, FULLY_CONNECTED
  float alpha = 0.0f;                                   // LEAKY_RELU
  float beta = 0.0f;                                    // SOFTMAX
  std::vector<int32_t> squeezeDims;                     // SQUEEZE
  std::vector<int32_t> newShape;                        // RESHAPE's options
  int32_t blockSize = 0;                                // DEPTH_TO_SPACE, SPACE_TO_DEPTH
  int32_t mirrorMode = kTfliteMirrorReflect;            // MIRROR_PAD
};

struct TfliteGraph {
  std::vector<TfliteTensor> tensors;
  std::vector<TfliteOperator> operators;
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
};

// Why a file was not read: malformed for every reader (a table, operand or
// option out of place), or well-formed but asking for what the runtime does
// not run (an operator without a row, a tensor type no row takes).
enum class TfliteRefusal { kNone, kMalformed, kUnsupported };

// Reads subgraph 0 of a TFLite flatbuffer. Tensors point into `data`, which
// must outlive `graph`. Returns false with the reason in `why` (and its kind
// in `kind`, when given) when any table, vector, string or buffer lies
// outside the bytes; a tensor or operator names a buffer, opcode or tensor
// the file does not have (-1 only for an input its row lets the file omit);
// a tensor has a dimension below 1, a rank above 8, constant data of
// another size than its shape and type, or quantisation that does not fit
// it (several scales anywhere but on per-channel weights and their biases,
// on the axis and in the count of the channels); or an operator has no row
// in the operator table, or fails its row's check (options, operand counts,
// ranks, shapes, constants and types). Arm NN's parser trusts what this
// checks and would crash on it.
bool readTfliteGraph(const uint8_t* data, size_t size, TfliteGraph& graph, std::string& why,
                     TfliteRefusal* kind = nullptr);

// Multiply-adds of one run of a read graph (each operator other than the
// convolutions and pools counted as one per output element): what a run
// costs.
uint64_t tfliteMultiplyAdds(const TfliteGraph& graph);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_GRAPH_H
