// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_operator_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace xdnn_host {
namespace {

// BuiltinOptions members of the operators in the table.
namespace options_type {
// Decides whether a TFLite operator's options and operands fit together, and words the refusal
// when they do not. A table ties each supported builtin code to its options member, the reader
// that copies those options into a TfliteOperator and the check that judges the result. Readers
// must run before checks, which compare the strides, axes and flags the readers fill in. Checks
// index the graph's tensors directly, so operand indices have to be verified beforehand. Each
// check returns its first failure, as malformed or unsupported, and keeps no state between calls.
// The name functions at the end supply the words for messages.
constexpr uint8_t kConv2d = 1, kDepthwise = 2, kPool2d = 5, kFullyConnected = 8, kSoftmax = 9, kConcat = 10,
                  kAdd = 11, kResizeBilinear = 15, kReshape = 17, kMul = 21, kPad = 22, kTranspose = 26,
                  kReducer = 27, kSub = 28, kDiv = 29, kSqueeze = 30, kExp = 33, kDequantize = 38,
                  kMaximumMinimum = 39, kNeg = 42, kTransposeConv = 49, kResizeNearest = 74, kLeakyRelu = 75,
                  kQuantize = 89, kHardSwish = 91, kDepthToSpace = 94, kSpaceToDepth = 19, kPadV2 = 43,
                  kMirrorPad = 77;
}

// The index is used as it stands: the -1 of an omitted operand would turn into a huge size_t. Ask
// given() first for any operand the file may leave out.
const std::vector<int32_t>& shapeOf(const TfliteGraph& graph, int32_t index) {
  return graph.tensors[static_cast<size_t>(index)].shape;
}

const TfliteTensor& tensorOf(const TfliteGraph& graph, int32_t index) {
  return graph.tensors[static_cast<size_t>(index)];
}

// An empty shape counts as 1, the scalar. There is no failure value as in
// TfliteTensor::elements(), so pass only shapes that have already been read and checked.
int64_t elementsOf(const std::vector<int32_t>& shape) {
  int64_t count = 1;
  for (int32_t d : shape) count *= d;  // every dimension is 1..2^31 and the product below 2^31, as read
  return count;
}

// Gives text such as "[1, 224, 224, 3]", and "[]" for a scalar.
std::string shapeText(const std::vector<int32_t>& shape) {
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

// Covers both ways a file leaves an operand out: a list that ends before it, or a negative index
// in its place. With inputs {4, 7, -1}, input 1 is given and input 2 is not.
bool given(const TfliteOperator& op, size_t input) { return input < op.inputs.size() && op.inputs[input] >= 0; }

// Comes first in every check, because the code after it indexes op.inputs and op.outputs without
// looking at their sizes. The input range is inclusive and the output count exact. An operand
// omitted as -1 still counts, so {0, 1, -1} is three inputs.
TfliteCheck counts(const TfliteOperator& op, size_t fewestInputs, size_t mostInputs, size_t outputs) {
  const size_t in = op.inputs.size(), out = op.outputs.size();
  if (in >= fewestInputs && in <= mostInputs && out == outputs) return TfliteCheck::pass();
  const std::string taken = fewestInputs == mostInputs
                                ? std::to_string(fewestInputs)
                                : std::to_string(fewestInputs) + " to " + std::to_string(mostInputs);
  return TfliteCheck::malformed(std::to_string(in) + " inputs and " + std::to_string(out) + " outputs (takes " +
                                taken + " inputs and " + std::to_string(outputs) + ")");
}

// Has to pass before a check reads fixed positions such as shape[3], which would lie past the end
// of a shorter shape.
TfliteCheck rankIs(const TfliteGraph& graph, int32_t index, size_t rank, const char* what) {
  const size_t actual = shapeOf(graph, index).size();
  if (actual == rank) return TfliteCheck::pass();
  return TfliteCheck::malformed(std::string(what) + " of rank " + std::to_string(actual) + " (takes " +
                                std::to_string(rank) + ")");
}

// A constant int32 vector of `count` values (a shape, paddings, axes).
TfliteCheck constantInts(const TfliteGraph& graph, int32_t index, int64_t count, const char* what,
                         std::vector<int32_t>& values) {
  const TfliteTensor& t = tensorOf(graph, index);
  // A tensor without data has a value only at run time, so nothing can be compared here. That
  // makes the operator unsupported and not malformed, a difference the loader passes on in its
  // error code.
  if (t.data == nullptr) return TfliteCheck::unsupported(std::string(what) + " computed by the network (a constant taken)");
  // The element count is compared, not the rank, so for a count of 4 both a [4] and a [1, 4]
  // tensor pass. Type and count together fix how many bytes the loop below reads, as the data size
  // was matched to the shape and type when the tensor was read.
  if (t.type != kTfliteInt32 || t.elements() != count) {
    return TfliteCheck::malformed(std::string(what) + " of " + tfliteTypeName(t.type) + " " + shapeText(t.shape) +
                                  " (takes " + std::to_string(count) + " int32 values)");
  }
  values.resize(static_cast<size_t>(count));
  // Copied with memcpy because t.data points into the file's bytes, which need not be aligned for
  // an int32_t.
  for (size_t i = 0; i < values.size(); ++i) memcpy(&values[i], t.data + 4 * i, 4);
  return TfliteCheck::pass();
}

// Constant weights, or a DEQUANTIZE of constant ones (float16 or 8-bit, as
// TF's float16 quantisation writes them) made by an earlier operator.
TfliteCheck constantWeights(const TfliteGraph& graph, int32_t index) {
  if (tensorOf(graph, index).data != nullptr) return TfliteCheck::pass();
  for (const TfliteOperator& earlier : graph.operators) {
    // The sizes are tested ahead of the elements they protect, since this scan passes over
    // operators of every kind, with any number of operands.
    const bool dequantises = earlier.code == kTfliteDequantize && earlier.outputs.size() == 1 &&
                             earlier.outputs[0] == index && earlier.inputs.size() == 1 && earlier.inputs[0] >= 0;
    if (dequantises && tensorOf(graph, earlier.inputs[0]).data != nullptr) return TfliteCheck::pass();
  }
  return TfliteCheck::unsupported("weights computed by the network (constant weights taken)");
}

// The comparison is exact and includes the rank: [1, 10] and [10] differ although both hold ten
// elements.
TfliteCheck sameShape(const TfliteGraph& graph, int32_t in, int32_t out) {
  if (shapeOf(graph, in) == shapeOf(graph, out)) return TfliteCheck::pass();
  return TfliteCheck::malformed("output " + shapeText(shapeOf(graph, out)) + " unlike its input " +
                                shapeText(shapeOf(graph, in)));
}

// The operands an operator computes in: one type for all (a kernel takes
// one; a parser given two builds what no backend runs).
TfliteCheck oneType(const TfliteGraph& graph, std::initializer_list<int32_t> operands) {
  // The list must not be empty, as its first entry is the type the others are held to, and each
  // index in it must name a real tensor.
  const int32_t first = tensorOf(graph, *operands.begin()).type;
  for (int32_t index : operands) {
    const int32_t type = tensorOf(graph, index).type;
    if (type != first) {
      return TfliteCheck::malformed("operands of " + tfliteTypeName(first) + " and " + tfliteTypeName(type));
    }
  }
  return TfliteCheck::pass();
}

// Strides and filter sizes that the file leaves out are read as 0 and so are refused here as well.
// Dilations default to 1 and pass.
TfliteCheck atLeastOne(int32_t value, const char* what) {
  if (value >= 1) return TfliteCheck::pass();
  return TfliteCheck::malformed(std::string(what) + " " + std::to_string(value) + " (at least 1 taken)");
}

// Whether `out` is the shape of a and b broadcast against each other
// (aligned to the right, each dimension equal or 1).
bool broadcastsTo(const std::vector<int32_t>& a, const std::vector<int32_t>& b, const std::vector<int32_t>& out) {
  const size_t rank = std::max(a.size(), b.size());
  if (out.size() != rank) return false;
  for (size_t i = 0; i < rank; ++i) {
    // The shorter shape is filled up with 1 on the left. For a = [8, 1, 6] and b = [7, 1] the rank
    // is 3, b counts as [1, 7, 1], and out has to be [8, 7, 6].
    const int32_t x = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
    const int32_t y = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
    if (x != y && x != 1 && y != 1) return false;
    // After the line above, x and y are equal or one of them is 1. As dimensions are at least 1,
    // the larger is the broadcast size.
    if (out[i] != std::max(x, y)) return false;
  }
  return true;
}

// ---- Option readers ------------------------------------------------------

// The options of the convolutions, the pools and the transposed convolution
// open with the same three fields: padding, stride_w, stride_h.
void readWindow(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  // The first number is the field's position in the options table, the second the value used when
  // the file leaves it out. Padding is stored as a one-byte enum, so it must be read as int8_t; a
  // wider read would take in bytes of its neighbours.
  op.padding = fb.scalar<int8_t>(options, 0, 0);
  op.strideW = fb.scalar<int32_t>(options, 1, 0);
  op.strideH = fb.scalar<int32_t>(options, 2, 0);
}

// Newer converters also write a fused activation (field 3).
void readTransposeConvOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  readWindow(fb, options, op);
  op.activation = fb.scalar<int8_t>(options, 3, 0);
}

// After the window come the activation and then the dilations. The dilations default to 1, so
// options written without them describe a plain convolution.
void readConv2dOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  readWindow(fb, options, op);
  op.activation = fb.scalar<int8_t>(options, 3, 0);
  op.dilationW = fb.scalar<int32_t>(options, 4, 1);
  op.dilationH = fb.scalar<int32_t>(options, 5, 1);
}

// The depth multiplier takes field 3, which moves the activation and the dilations one place on
// from where CONV_2D has them. The two readers therefore cannot be merged.
void readDepthwiseOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  readWindow(fb, options, op);
  op.depthMultiplier = fb.scalar<int32_t>(options, 3, 0);
  op.activation = fb.scalar<int8_t>(options, 4, 0);
  op.dilationW = fb.scalar<int32_t>(options, 5, 1);
  op.dilationH = fb.scalar<int32_t>(options, 6, 1);
}

// A pool has no weights operand to take its window from, so the size comes from the options. A
// missing size is read as 0, which checkPool refuses.
void readPoolOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  readWindow(fb, options, op);
  op.filterW = fb.scalar<int32_t>(options, 3, 0);
  op.filterH = fb.scalar<int32_t>(options, 4, 0);
  op.activation = fb.scalar<int8_t>(options, 5, 0);
}

// ADD, SUB, MUL, DIV and FULLY_CONNECTED open with fused_activation_function.
void readActivation(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.activation = fb.scalar<int8_t>(options, 0, 0);
}

// Reads fields 0 and 2; field 1 is passed over and not kept.
void readFullyConnectedOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.activation = fb.scalar<int8_t>(options, 0, 0);
  op.keepDims = fb.scalar<uint8_t>(options, 2, 0) != 0;
}

// The axis is stored as the file gives it and may be negative. checkConcatenation resolves it
// locally without writing it back, so other readers of op.axis have to do the same.
void readConcatOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.axis = fb.scalar<int32_t>(options, 0, 0);
  op.activation = fb.scalar<int8_t>(options, 1, 0);
}

// A beta missing from the file becomes 0, which checkSoftmax then refuses.
void readSoftmaxOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.beta = fb.scalar<float>(options, 0, 0.0f);
}

// The two flags are fields 2 and 3 here but 0 and 1 for RESIZE_NEAREST_NEIGHBOR, so each resize
// needs its own reader. Flags are stored as one byte, and any value but 0 counts as set.
void readResizeBilinearOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.alignCorners = fb.scalar<uint8_t>(options, 2, 0) != 0;
  op.halfPixelCenters = fb.scalar<uint8_t>(options, 3, 0) != 0;
}

void readResizeNearestOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.alignCorners = fb.scalar<uint8_t>(options, 0, 0) != 0;
  op.halfPixelCenters = fb.scalar<uint8_t>(options, 1, 0) != 0;
}

void readReshapeOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) { op.newShape = fb.ints(options, 0); }

void readReducerOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.keepDims = fb.scalar<uint8_t>(options, 0, 0) != 0;
}

void readSqueezeOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) { op.squeezeDims = fb.ints(options, 0); }

void readLeakyReluOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.alpha = fb.scalar<float>(options, 0, 0.0f);
}

// DepthToSpaceOptions and SpaceToDepthOptions: block_size.
void readDepthToSpaceOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.blockSize = fb.scalar<int32_t>(options, 0, 0);
}

void readMirrorPadOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& op) {
  op.mirrorMode = fb.scalar<int8_t>(options, 0, kTfliteMirrorReflect);
}

// ---- Checks --------------------------------------------------------------

// CONV_2D and DEPTHWISE_CONV_2D: input [N, H, W, C]; weights [O, KH, KW, C]
// or [1, KH, KW, C * M], constant; a bias of one value per output channel;
// strides and dilations of at least 1 (parsers divide by them).
TfliteCheck checkConvolution(const TfliteGraph& graph, const TfliteOperator& op) {
  // Each step runs only if the one before passed, so c keeps the first refusal. Once the chain is
  // through, positions 0 to 3 of the three shapes can be read.
  TfliteCheck c = counts(op, 2, 3, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[0], 4, "input");
  if (c.passed()) c = rankIs(graph, op.inputs[1], 4, "weights");
  if (c.passed()) c = rankIs(graph, op.outputs[0], 4, "output");
  if (!c.passed()) return c;
  const bool depthwise = op.code == kTfliteDepthwiseConv2d;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& w = shapeOf(graph, op.inputs[1]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  // Weights [32, 3, 3, 3] on a 3-channel input give 32 output channels. Depthwise weights [1, 3,
  // 3, 64] on a 32-channel input give 64, two for each input channel.
  const int32_t outChannels = depthwise ? w[3] : w[0];
  // The remainder is defined because every dimension was found to be at least 1 when the tensor
  // was read.
  const bool fit = depthwise ? w[0] == 1 && w[3] % in[3] == 0 : w[3] == in[3];
  if (!fit || out[3] != outChannels || out[0] != in[0]) {
    return TfliteCheck::malformed("weights " + shapeText(w) + " unlike input " + shapeText(in) + " and output " +
                                  shapeText(out));
  }
  // The size alone is tested, without given(): the table rows of both convolutions let no input be
  // omitted, so a third entry is a real tensor.
  if (op.inputs.size() == 3 && shapeOf(graph, op.inputs[2]) != std::vector<int32_t>{outChannels}) {
    return TfliteCheck::malformed("bias " + shapeText(shapeOf(graph, op.inputs[2])) + " for " +
                                  std::to_string(outChannels) + " output channels");
  }
  // Shapes are judged before this, so a file with misfitting shapes and computed weights is
  // reported as malformed, not as unsupported.
  c = constantWeights(graph, op.inputs[1]);
  // Weights and bias are left out of the comparison. Quantised networks pair 8-bit data with an
  // int32 bias, and the weights may have a type of their own.
  if (c.passed()) c = oneType(graph, {op.inputs[0], op.outputs[0]});
  if (c.passed()) c = atLeastOne(op.strideW, "stride");
  if (c.passed()) c = atLeastOne(op.strideH, "stride");
  if (c.passed()) c = atLeastOne(op.dilationW, "dilation");
  if (c.passed()) c = atLeastOne(op.dilationH, "dilation");
  return c;
}

// TRANSPOSE_CONV: the output shape as a constant [4], weights [O, KH, KW, C]
// (constant), the input [N, H, W, C], and a bias [O] as a fourth input in
// what TF's converter writes today.
TfliteCheck checkTransposeConv(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 3, 4, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[1], 4, "weights");
  if (c.passed()) c = rankIs(graph, op.inputs[2], 4, "input");
  if (c.passed()) c = rankIs(graph, op.outputs[0], 4, "output");
  std::vector<int32_t> outShape;
  // The four values are the whole output shape in NHWC order, not only height and width, so they
  // can be compared directly with the output tensor's shape below.
  if (c.passed()) c = constantInts(graph, op.inputs[0], 4, "output shape", outShape);
  if (!c.passed()) return c;
  const std::vector<int32_t>& w = shapeOf(graph, op.inputs[1]);
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[2]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  // The output shape is stated twice, as a constant and by the output tensor, and the two must
  // agree. Weights [16, 2, 2, 32] on input [1, 14, 14, 32] fit an output of [1, 28, 28, 16]: 32
  // channels in, 16 out, the batch unchanged.
  if (outShape != out || w[3] != in[3] || out[3] != w[0] || out[0] != in[0]) {
    return TfliteCheck::malformed("weights " + shapeText(w) + ", input " + shapeText(in) + ", output shape " +
                                  shapeText(outShape) + " and output " + shapeText(out) + " do not fit");
  }
  // The bias may be absent because the list has three entries or because the fourth is -1; given()
  // covers both before the index is used.
  if (given(op, 3) && shapeOf(graph, op.inputs[3]) != std::vector<int32_t>{w[0]}) {
    return TfliteCheck::malformed("bias " + shapeText(shapeOf(graph, op.inputs[3])) + " for " +
                                  std::to_string(w[0]) + " output channels");
  }
  c = constantWeights(graph, op.inputs[1]);
  if (c.passed()) c = oneType(graph, {op.inputs[2], op.outputs[0]});
  if (c.passed()) c = atLeastOne(op.strideW, "stride");
  if (c.passed()) c = atLeastOne(op.strideH, "stride");
  return c;
}

// AVERAGE_POOL_2D and MAX_POOL_2D: [N, H, W, C] in and out, windows and
// strides of at least 1.
TfliteCheck checkPool(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 1, 1, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[0], 4, "input");
  if (c.passed()) c = rankIs(graph, op.outputs[0], 4, "output");
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  // Pooling moves over height and width alone, so batch and channels have to carry over unchanged.
  if (in[0] != out[0] || in[3] != out[3]) {
    return TfliteCheck::malformed("output " + shapeText(out) + " unlike its input " + shapeText(in));
  }
  c = oneType(graph, {op.inputs[0], op.outputs[0]});
  if (c.passed()) c = atLeastOne(op.strideW, "stride");
  if (c.passed()) c = atLeastOne(op.strideH, "stride");
  if (c.passed()) c = atLeastOne(op.filterW, "window");
  if (c.passed()) c = atLeastOne(op.filterH, "window");
  return c;
}

// ADD, SUB, MUL, DIV, MAXIMUM, MINIMUM: two inputs and the output of their
// broadcast shape.
TfliteCheck checkBinary(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 2, 1);
  if (!c.passed()) return c;
  const std::vector<int32_t>& a = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& b = shapeOf(graph, op.inputs[1]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  // Both inputs and the output must share one type, so an operator mixing, say, float32 and int32
  // operands is refused even when the shapes broadcast.
  if (broadcastsTo(a, b, out)) return oneType(graph, {op.inputs[0], op.inputs[1], op.outputs[0]});
  return TfliteCheck::malformed("output " + shapeText(out) + " not the broadcast of " + shapeText(a) + " and " +
                                shapeText(b));
}

// One input, one output of its shape: the activations, QUANTIZE,
// DEQUANTIZE, EXP, NEG, SOFTMAX.
TfliteCheck checkElementwise(const TfliteGraph& graph, const TfliteOperator& op) {
  // Also the first step of checkSoftmax and checkLeakyRelu, which add a test of their one option.
  // A new rule here applies to them too.
  TfliteCheck c = counts(op, 1, 1, 1);
  if (c.passed()) c = sameShape(graph, op.inputs[0], op.outputs[0]);
  return c.passed() ? oneType(graph, {op.inputs[0], op.outputs[0]}) : c;
}

// QUANTIZE: float32 or a quantised type in, uint8 or int8 out; DEQUANTIZE:
// a quantised type in, float32 out, per-channel scales only on constants
// (weights).
TfliteCheck checkConversion(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 1, 1, 1);
  if (c.passed()) c = sameShape(graph, op.inputs[0], op.outputs[0]);
  if (!c.passed()) return c;
  const int32_t in = tensorOf(graph, op.inputs[0]).type, out = tensorOf(graph, op.outputs[0]).type;
  const bool quantised = out == kTfliteUint8 || out == kTfliteInt8 || out == kTfliteInt16;
  // oneType is not used here, since changing the type is the purpose of these operators.
  // DEQUANTIZE from float16 passes: its input is not float32 and its output is.
  const bool fits = op.code == kTfliteQuantize ? quantised : out == kTfliteFloat32 && in != kTfliteFloat32;
  const TfliteTensor& source = tensorOf(graph, op.inputs[0]);
  // More than one scale means one per channel. Only a tensor with data in the file may carry them
  // through this operator.
  if (fits && source.scales.size() > 1 && source.data == nullptr) {
    return TfliteCheck::malformed("per-channel scales on a tensor the network computes (taken on constant weights)");
  }
  if (fits) return TfliteCheck::pass();
  return TfliteCheck::malformed(tfliteTypeName(in) + " in and " + tfliteTypeName(out) + " out");
}

TfliteCheck checkSoftmax(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = checkElementwise(graph, op);
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused along
  // with infinities, zero and negative values.
  if (c.passed() && !(std::isfinite(op.beta) && op.beta > 0.0f)) {
    return TfliteCheck::malformed("beta " + std::to_string(op.beta) + " (a finite value above 0 taken)");
  }
  return c;
}

TfliteCheck checkLeakyRelu(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = checkElementwise(graph, op);
  // Only NaN and the infinities are refused; zero and negative slopes pass.
  if (c.passed() && !std::isfinite(op.alpha)) return TfliteCheck::malformed("alpha not finite");
  return c;
}

// CONCATENATION: inputs of the output's rank, equal to it but along the
// axis, where they add up to it.
TfliteCheck checkConcatenation(const TfliteGraph& graph, const TfliteOperator& op) {
  // A single input is allowed, and the upper limit is 65536 inputs.
  TfliteCheck c = counts(op, 1, 1u << 16, 1);
  if (!c.passed()) return c;
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  const int64_t rank = static_cast<int64_t>(out.size());
  if (op.axis < -rank || op.axis >= rank) {
    return TfliteCheck::malformed("axis " + std::to_string(op.axis) + " of rank " + std::to_string(rank));
  }
  // A negative axis counts from the end: -1 of rank 4 becomes 3. The range test above has to come
  // first, or the result could lie outside the shape.
  const size_t axis = static_cast<size_t>(op.axis < 0 ? op.axis + rank : op.axis);
  int64_t along = 0;
  for (int32_t index : op.inputs) {
    const std::vector<int32_t>& in = shapeOf(graph, index);
    bool fits = in.size() == out.size();
    // Stops at the first mismatch. When the ranks differ, fits is already false and the loop does
    // not start, which keeps out[d] within bounds.
    for (size_t d = 0; fits && d < in.size(); ++d) fits = d == axis || in[d] == out[d];
    if (!fits) {
      return TfliteCheck::malformed("input " + shapeText(in) + " unlike output " + shapeText(out) +
                                    " but along axis " + std::to_string(axis));
    }
    // Summed in 64 bits, as many valid int32 dimensions could together pass the int32 range.
    along += in[axis];
    // oneType is called only once a difference is known, to word the refusal. Returning its result
    // on a match would end the loop before the remaining inputs were looked at.
    if (tensorOf(graph, index).type != tensorOf(graph, op.outputs[0]).type) {
      return oneType(graph, {index, op.outputs[0]});
    }
  }
  // Inputs [1, 7, 7, 64] and [1, 7, 7, 32] along axis 3 need an output of [1, 7, 7, 96].
  if (along != out[axis]) {
    return TfliteCheck::malformed("inputs adding up to " + std::to_string(along) + " along axis " +
                                  std::to_string(axis) + " of output " + shapeText(out));
  }
  return TfliteCheck::pass();
}

// Whether a new shape (one dimension may be -1, the rest of the elements)
// names `out`.
bool namesShape(const std::vector<int32_t>& shape, const std::vector<int32_t>& out) {
  if (shape.size() != out.size()) return false;
  int unknown = 0;
  for (size_t d = 0; d < shape.size(); ++d) {
    // Only the first -1 is skipped. A second one falls through to the comparison and fails, as no
    // dimension of out is negative: [1, -1] names [1, 1280], while [-1, -1] names nothing. What
    // the -1 stands for is not worked out here; checkReshape compares the element counts
    // beforehand.
    if (shape[d] == -1 && ++unknown == 1) continue;
    if (shape[d] != out[d]) return false;
  }
  return true;
}

// RESHAPE: the new shape as a constant second input or in the options
// (parsers take the output's shape from whichever they read, so each given
// names the output tensor's); as many elements out as in.
TfliteCheck checkReshape(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 1, 2, 1);
  if (!c.passed()) return c;
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  // Only the totals have to agree: [1, 7, 7, 64] may become [1, 3136], since 7 * 7 * 64 is 3136.
  if (elementsOf(shapeOf(graph, op.inputs[0])) != elementsOf(out)) {
    return TfliteCheck::malformed("output " + shapeText(out) + " of another size than " +
                                  shapeText(shapeOf(graph, op.inputs[0])));
  }
  // A second input that the network computes does not count as a shape given. The operator then
  // passes only if it has options.
  const bool inInput = op.inputs.size() == 2 && tensorOf(graph, op.inputs[1]).data != nullptr;
  if (!inInput && !op.hasOptions) return TfliteCheck::unsupported("no constant new shape, as input or option");
  if (inInput) {
    std::vector<int32_t> shape;
    // The count handed over is the tensor's own, so the number of values cannot fail here;
    // namesShape finds a wrong length by comparing it with the output's rank.
    c = constantInts(graph, op.inputs[1], tensorOf(graph, op.inputs[1]).elements(), "new shape", shape);
    if (!c.passed()) return c;
    if (!namesShape(shape, out)) return TfliteCheck::malformed("new shape " + shapeText(shape) + " for output " + shapeText(out));
  }
  // When the shape is given both as an input and in the options, both are compared with the
  // output, so two that disagree cannot both pass. An empty list in the options is not compared.
  if (op.hasOptions && !op.newShape.empty() && !namesShape(op.newShape, out)) {
    return TfliteCheck::malformed("new shape " + shapeText(op.newShape) + " in the options for output " + shapeText(out));
  }
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// SQUEEZE: dimensions named within the rank, each 1 (none named: every 1);
// the output the input without them (parsers build it so).
TfliteCheck checkSqueeze(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 1, 1, 1);
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const int64_t rank = static_cast<int64_t>(in.size());
  // With no dimension named, all start out marked, and the test for size 1 further down picks the
  // ones that go. Otherwise all start unmarked and the loop marks those named.
  std::vector<bool> squeezed(in.size(), op.squeezeDims.empty());
  for (int32_t d : op.squeezeDims) {
    // The range tests stand before the lookup and protect its index. Naming the same dimension
    // twice, or once from each end, does no harm because it only sets the mark again.
    if (d < -rank || d >= rank || in[static_cast<size_t>(d < 0 ? d + rank : d)] != 1) {
      return TfliteCheck::malformed("squeezes dimension " + std::to_string(d) + " of " + shapeText(in));
    }
    squeezed[static_cast<size_t>(d < 0 ? d + rank : d)] = true;
  }
  std::vector<int32_t> kept;
  for (size_t d = 0; d < in.size(); ++d) {
    // [1, 1, 1, 1000] with dimensions 1 and 2 named keeps [1, 1000]; with none named it keeps
    // [1000].
    if (!(squeezed[d] && in[d] == 1)) kept.push_back(in[d]);
  }
  if (kept != shapeOf(graph, op.outputs[0])) {
    return TfliteCheck::malformed("output " + shapeText(shapeOf(graph, op.outputs[0])) + " not " + shapeText(in) +
                                  " squeezed to " + shapeText(kept));
  }
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// FULLY_CONNECTED: weights [O, K] (constant), an input of a multiple of K
// elements, an optional bias [O], and N / K x O elements out.
TfliteCheck checkFullyConnected(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 3, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[1], 2, "weights");
  if (!c.passed()) return c;
  const std::vector<int32_t>& w = shapeOf(graph, op.inputs[1]);
  const int64_t in = elementsOf(shapeOf(graph, op.inputs[0]));
  const int64_t out = elementsOf(shapeOf(graph, op.outputs[0]));
  // Weights [1000, 1280] take an input of 1280 elements to 1000, and one of [4, 1280] to 4000.
  // Only element counts are compared, so the input may have any rank. The remainder is tested
  // first, which makes the division exact.
  if (in % w[1] != 0 || out != in / w[1] * w[0]) {
    return TfliteCheck::malformed("weights " + shapeText(w) + " unlike input " +
                                  shapeText(shapeOf(graph, op.inputs[0])) + " and output " +
                                  shapeText(shapeOf(graph, op.outputs[0])));
  }
  // The table row lets input 2 be omitted, so it may be -1 and has to go through given().
  if (given(op, 2) && shapeOf(graph, op.inputs[2]) != std::vector<int32_t>{w[0]}) {
    return TfliteCheck::malformed("bias " + shapeText(shapeOf(graph, op.inputs[2])) + " for " +
                                  std::to_string(w[0]) + " outputs");
  }
  c = constantWeights(graph, op.inputs[1]);
  return c.passed() ? oneType(graph, {op.inputs[0], op.outputs[0]}) : c;
}

// PAD: paddings a constant [rank, 2] of values 0 and above; the output the
// padded input.
// DEPTH_TO_SPACE: [N, H, W, C] to [N, H * B, W * B, C / (B * B)], a block
// size B of at least 2 that divides the channels.
TfliteCheck checkDepthToSpace(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 1, 1, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[0], 4, "input");
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  // Held in 64 bits so that b * b cannot overflow, whatever block size the file states.
  const int64_t b = op.blockSize;
  // The lower bound is tested first, which keeps a block size of 0 away from the remainder. As
  // there is at least one channel, passing also means that b * b is no larger than the channel
  // count.
  if (b < 2 || in[3] % (b * b) != 0) {
    return TfliteCheck::malformed("block size " + std::to_string(b) + " that does not divide the channels");
  }
  // With a block size of 2, [1, 16, 16, 64] becomes [1, 32, 32, 16]; the number of elements stays
  // the same.
  const std::vector<int32_t> expected = {in[0], static_cast<int32_t>(in[1] * b), static_cast<int32_t>(in[2] * b),
                                         static_cast<int32_t>(in[3] / (b * b))};
  if (shapeOf(graph, op.outputs[0]) != expected) return TfliteCheck::malformed("an output unlike " + shapeText(expected));
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// SPACE_TO_DEPTH: [N, H, W, C] to [N, H / B, W / B, C * B * B], a block
// size B of at least 2 that divides height and width.
TfliteCheck checkSpaceToDepth(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 1, 1, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[0], 4, "input");
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const int64_t b = op.blockSize;
  // Testing for less than 2 first keeps a zero block size from reaching the remainders.
  if (b < 2 || in[1] % b != 0 || in[2] % b != 0) {
    return TfliteCheck::malformed("block size " + std::to_string(b) + " that does not divide height and width");
  }
  // Multiplied in 64 bits and compared with the int32 limit before the cast below, which could
  // otherwise change the value. For 16 channels and a block size of 2 it is 64.
  const int64_t channels = int64_t{in[3]} * b * b;
  if (channels > std::numeric_limits<int32_t>::max()) return TfliteCheck::malformed("too many channels");
  const std::vector<int32_t> expected = {in[0], static_cast<int32_t>(in[1] / b), static_cast<int32_t>(in[2] / b),
                                         static_cast<int32_t>(channels)};
  if (shapeOf(graph, op.outputs[0]) != expected) return TfliteCheck::malformed("an output unlike " + shapeText(expected));
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// PRELU: the slopes constants of the input's type, one per channel (every
// other dimension 1); the output of the input's shape.
TfliteCheck checkPrelu(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 2, 1);
  if (c.passed()) c = sameShape(graph, op.inputs[0], op.outputs[0]);
  if (!c.passed()) return c;
  const TfliteTensor& slopes = tensorOf(graph, op.inputs[1]);
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  if (slopes.data == nullptr) return TfliteCheck::unsupported("slopes computed by the network (constants taken)");
  // For an input [1, 56, 56, 32], slopes of [32] or [1, 1, 32] pass, while [1] and [56, 56, 32] do
  // not. The test for an empty shape comes first because back() needs an element.
  bool perChannel = !slopes.shape.empty() && slopes.shape.size() <= in.size() && slopes.shape.back() == in.back();
  // Stops short of the last dimension, which holds the channels and was compared above.
  for (size_t d = 0; perChannel && d + 1 < slopes.shape.size(); ++d) perChannel = slopes.shape[d] == 1;
  if (!perChannel) return TfliteCheck::unsupported("slopes " + shapeText(slopes.shape) + " not one per channel");
  return oneType(graph, {op.inputs[0], op.inputs[1], op.outputs[0]});
}

// Serves PAD and PADV2, which differ only in the pad value PADV2 takes as a third input. The
// paddings lie flat, a before and after pair for each dimension, so dimension d has entries 2 * d
// and 2 * d + 1. The pairs {0,0, 0,1, 0,1, 0,0} turn [1, 224, 224, 3] into [1, 225, 225, 3].
TfliteCheck checkPad(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, op.code == kTflitePadV2 ? 3 : 2, 1);
  if (c.passed() && op.code == kTflitePadV2) {
    // counts() lets two inputs through for PADV2 as well, so this line has to stand before input 2
    // is used.
    if (op.inputs.size() != 3) return TfliteCheck::malformed("PADV2 without its value");
    const TfliteTensor& value = tensorOf(graph, op.inputs[2]);
    if (value.data == nullptr || value.elements() != 1) return TfliteCheck::unsupported("a pad value not one constant");
    c = oneType(graph, {op.inputs[0], op.inputs[2]});
  }
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  std::vector<int32_t> pads;
  c = constantInts(graph, op.inputs[1], 2 * static_cast<int64_t>(in.size()), "paddings", pads);
  if (!c.passed()) return c;
  bool fits = out.size() == in.size();
  for (size_t d = 0; fits && d < in.size(); ++d) {
    // The sum is formed in 64 bits, as a dimension and two large paddings could pass the int32
    // range. Negative paddings, which would crop, are refused even if the output matches.
    fits = pads[2 * d] >= 0 && pads[2 * d + 1] >= 0 &&
           int64_t{in[d]} + pads[2 * d] + pads[2 * d + 1] == int64_t{out[d]};
  }
  return fits ? oneType(graph, {op.inputs[0], op.outputs[0]})
              : TfliteCheck::malformed("paddings " + shapeText(pads) + " of " + shapeText(in) + " unlike output " +
                                       shapeText(out));
}

// MIRROR_PAD: paddings a constant [rank, 2]; each side at most the
// dimension (SYMMETRIC) or one less (REFLECT, which leaves the edge out of
// the mirror), so every border element has an element to mirror.
TfliteCheck checkMirrorPad(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 2, 1);
  if (!c.passed()) return c;
  // Has to come before edge is worked out, which treats every mode other than REFLECT as
  // SYMMETRIC.
  if (op.mirrorMode != kTfliteMirrorReflect && op.mirrorMode != kTfliteMirrorSymmetric) {
    return TfliteCheck::malformed("mode " + std::to_string(op.mirrorMode) + " (REFLECT 0 or SYMMETRIC 1 taken)");
  }
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  std::vector<int32_t> pads;
  c = constantInts(graph, op.inputs[1], 2 * static_cast<int64_t>(in.size()), "paddings", pads);
  if (!c.passed()) return c;
  // For a dimension of 4 holding a b c d, REFLECT can put at most 3 elements in front (d c b) and
  // SYMMETRIC 4 (d c b a). A dimension of 1 therefore takes no REFLECT padding at all.
  const int64_t edge = op.mirrorMode == kTfliteMirrorReflect ? 1 : 0;
  bool fits = out.size() == in.size();
  for (size_t d = 0; fits && d < in.size(); ++d) {
    fits = pads[2 * d] >= 0 && pads[2 * d + 1] >= 0 && pads[2 * d] <= in[d] - edge &&
           pads[2 * d + 1] <= in[d] - edge && int64_t{in[d]} + pads[2 * d] + pads[2 * d + 1] == int64_t{out[d]};
  }
  return fits ? oneType(graph, {op.inputs[0], op.outputs[0]})
              : TfliteCheck::malformed("mirror paddings " + shapeText(pads) + " of " + shapeText(in) +
                                       " unlike output " + shapeText(out) + " or beyond what the mode mirrors");
}

// MEAN: axes a constant of values within the rank; the output the input
// with those dimensions 1 (keep_dims) or gone.
TfliteCheck checkMean(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 2, 1);
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  // The tensor's own element count is passed on, so any number of axes is accepted and
  // constantInts is left to test the type and that the axes are constant.
  const int64_t count = tensorOf(graph, op.inputs[1]).elements();
  std::vector<int32_t> axes;
  c = constantInts(graph, op.inputs[1], count, "axes", axes);
  if (!c.passed()) return c;
  const int64_t rank = static_cast<int64_t>(in.size());
  // Axes are marked, not multiplied out one by one, so an axis named twice, or as both 3 and -1 of
  // rank 4, is reduced once.
  std::vector<bool> reduced(in.size(), false);
  for (int32_t a : axes) {
    if (a < -rank || a >= rank) return TfliteCheck::malformed("axis " + std::to_string(a) + " of " + shapeText(in));
    reduced[static_cast<size_t>(a < 0 ? a + rank : a)] = true;
  }
  int64_t kept = 1;
  // Averaging [1, 7, 7, 1280] over axes 1 and 2 leaves 1280 elements, the number both [1, 1, 1,
  // 1280] and [1, 1280] hold.
  for (size_t d = 0; d < in.size(); ++d) kept *= reduced[d] ? 1 : in[d];
  if (kept != elementsOf(shapeOf(graph, op.outputs[0]))) {
    return TfliteCheck::malformed("output " + shapeText(shapeOf(graph, op.outputs[0])) + " not the mean of " +
                                  shapeText(in) + " over " + shapeText(axes));
  }
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// RESIZE_BILINEAR and RESIZE_NEAREST_NEIGHBOR: [N, H, W, C] in, the new
// height and width a constant [2] of values 1 and above, [N, h, w, C] out.
TfliteCheck checkResize(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 2, 1);
  if (c.passed()) c = rankIs(graph, op.inputs[0], 4, "input");
  if (c.passed()) c = rankIs(graph, op.outputs[0], 4, "output");
  std::vector<int32_t> size;
  if (c.passed()) c = constantInts(graph, op.inputs[1], 2, "size", size);
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& out = shapeOf(graph, op.outputs[0]);
  // Input [1, 14, 14, 64] with size {28, 28} needs an output of [1, 28, 28, 64]. The equality also
  // rules out sizes below 1, since the output's own dimensions are at least 1.
  if (out != std::vector<int32_t>{in[0], size[0], size[1], in[3]}) {
    return TfliteCheck::malformed("output " + shapeText(out) + " not " + shapeText(in) + " resized to " +
                                  shapeText(size));
  }
  // Each flag selects its own rule for placing the sample points, so an operator that sets both is
  // refused.
  if (op.alignCorners && op.halfPixelCenters) return TfliteCheck::malformed("both align_corners and half_pixel_centers");
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// TRANSPOSE: the permutation a constant of each dimension once; the output
// the input's dimensions in that order.
TfliteCheck checkTranspose(const TfliteGraph& graph, const TfliteOperator& op) {
  TfliteCheck c = counts(op, 2, 2, 1);
  if (!c.passed()) return c;
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  std::vector<int32_t> perm;
  c = constantInts(graph, op.inputs[1], static_cast<int64_t>(in.size()), "permutation", perm);
  if (!c.passed()) return c;
  std::vector<int32_t> sorted = perm, permuted;
  std::sort(sorted.begin(), sorted.end());
  for (size_t d = 0; d < sorted.size(); ++d) {
    if (sorted[d] != static_cast<int32_t>(d)) return TfliteCheck::malformed("permutation " + shapeText(perm));
    permuted.push_back(in[static_cast<size_t>(perm[d])]);
  }
  // Entry d of the permutation names the input dimension that lands at place d: [1, 56, 56, 24] by
  // {0, 3, 1, 2} gives [1, 24, 56, 56].
  if (permuted != shapeOf(graph, op.outputs[0])) {
    return TfliteCheck::malformed("output " + shapeText(shapeOf(graph, op.outputs[0])) + " not " + shapeText(in) +
                                  " permuted by " + shapeText(perm));
  }
  return oneType(graph, {op.inputs[0], op.outputs[0]});
}

// An empty bit mask, for rows that need no bit set in their mask columns.
constexpr uint32_t kNone = 0;
constexpr TflitePerChannel kNoChannels{};
constexpr TflitePerChannel kChannelsFirst{1, 0, 2};  // weights [O, ...], bias input 2
// Depthwise weights are [1, KH, KW, C * M], so their channels run along axis 3, not axis 0.
constexpr TflitePerChannel kDepthwiseChannels{1, 3, 2};
// The bias is input 3 here, because the constant output shape in front moves the other operands
// along by one.
constexpr TflitePerChannel kTransposeConvChannels{1, 0, 3};
// The weights are the operator's input 0, the axis is the one the file states, and -1 says there
// is no bias.
constexpr TflitePerChannel kDequantizedWeights{0, kTfliteOwnAxis, -1};

// An operator without a row is one the runtime does not run, so supporting another starts here.
// Rows may stand in any order, but a code should appear once, as the lookup takes the first match.
// Several codes can share a check, which then looks at op.code where they differ, as
// checkConvolution, checkConversion and checkPad do. In the mask columns, 1u << 2 and 1u << 3 pick
// out the bias inputs that may be left out, and 1u << kTfliteFloat16 the float16 that DEQUANTIZE
// takes.
const TfliteOperatorRow kRows[] = {
    {kTfliteAdd, options_type::kAdd, true, readActivation, kNone, kNone, kNoChannels, checkBinary},
    {kTfliteAveragePool2d, options_type::kPool2d, true, readPoolOptions, kNone, kNone, kNoChannels, checkPool},
    {kTfliteConcatenation, options_type::kConcat, true, readConcatOptions, kNone, kNone, kNoChannels,
     checkConcatenation},
    {kTfliteConv2d, options_type::kConv2d, true, readConv2dOptions, kNone, kNone, kChannelsFirst, checkConvolution},
    {kTfliteDepthwiseConv2d, options_type::kDepthwise, true, readDepthwiseOptions, kNone, kNone, kDepthwiseChannels,
     checkConvolution},
    {kTfliteDequantize, options_type::kDequantize, false, nullptr, kNone, 1u << kTfliteFloat16, kDequantizedWeights,
     checkConversion},
    {kTfliteFullyConnected, options_type::kFullyConnected, true, readFullyConnectedOptions, 1u << 2, kNone,
     kChannelsFirst, checkFullyConnected},
    {kTfliteLogistic, 0, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTfliteMaxPool2d, options_type::kPool2d, true, readPoolOptions, kNone, kNone, kNoChannels, checkPool},
    {kTfliteMul, options_type::kMul, true, readActivation, kNone, kNone, kNoChannels, checkBinary},
    {kTfliteRelu, 0, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTfliteRelu6, 0, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTfliteReluN1To1, 0, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTfliteDepthToSpace, options_type::kDepthToSpace, true, readDepthToSpaceOptions, kNone, kNone, kNoChannels,
     checkDepthToSpace},
    {kTfliteSpaceToDepth, options_type::kSpaceToDepth, true, readDepthToSpaceOptions, kNone, kNone, kNoChannels,
     checkSpaceToDepth},
    {kTflitePrelu, 0, false, nullptr, kNone, kNone, kNoChannels, checkPrelu},
    {kTflitePadV2, options_type::kPadV2, false, nullptr, kNone, kNone, kNoChannels, checkPad},
    {kTfliteReshape, options_type::kReshape, false, readReshapeOptions, kNone, kNone, kNoChannels, checkReshape},
    {kTfliteResizeBilinear, options_type::kResizeBilinear, true, readResizeBilinearOptions, kNone, kNone,
     kNoChannels, checkResize},
    {kTfliteSoftmax, options_type::kSoftmax, true, readSoftmaxOptions, kNone, kNone, kNoChannels, checkSoftmax},
    {kTfliteTanh, 0, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTflitePad, options_type::kPad, false, nullptr, kNone, kNone, kNoChannels, checkPad},
    {kTfliteTranspose, options_type::kTranspose, false, nullptr, kNone, kNone, kNoChannels, checkTranspose},
    {kTfliteMean, options_type::kReducer, true, readReducerOptions, kNone, kNone, kNoChannels, checkMean},
    {kTfliteSub, options_type::kSub, true, readActivation, kNone, kNone, kNoChannels, checkBinary},
    {kTfliteDiv, options_type::kDiv, true, readActivation, kNone, kNone, kNoChannels, checkBinary},
    {kTfliteSqueeze, options_type::kSqueeze, true, readSqueezeOptions, kNone, kNone, kNoChannels, checkSqueeze},
    {kTfliteExp, options_type::kExp, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTfliteMaximum, options_type::kMaximumMinimum, false, nullptr, kNone, kNone, kNoChannels, checkBinary},
    {kTfliteMinimum, options_type::kMaximumMinimum, false, nullptr, kNone, kNone, kNoChannels, checkBinary},
    {kTfliteNeg, options_type::kNeg, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
    {kTfliteTransposeConv, options_type::kTransposeConv, true, readTransposeConvOptions, 1u << 3, kNone, kTransposeConvChannels,
     checkTransposeConv},
    {kTfliteResizeNearestNeighbor, options_type::kResizeNearest, true, readResizeNearestOptions, kNone, kNone,
     kNoChannels, checkResize},
    {kTfliteMirrorPad, options_type::kMirrorPad, true, readMirrorPadOptions, kNone, kNone, kNoChannels,
     checkMirrorPad},
    {kTfliteLeakyRelu, options_type::kLeakyRelu, true, readLeakyReluOptions, kNone, kNone, kNoChannels,
     checkLeakyRelu},
    {kTfliteQuantize, options_type::kQuantize, false, nullptr, kNone, kNone, kNoChannels, checkConversion},
    {kTfliteHardSwish, options_type::kHardSwish, false, nullptr, kNone, kNone, kNoChannels, checkElementwise},
};

// Builtin names of the schema, by code.
const char* const kNames[] = {
    "ADD", "AVERAGE_POOL_2D", "CONCATENATION", "CONV_2D", "DEPTHWISE_CONV_2D", "DEPTH_TO_SPACE", "DEQUANTIZE",
    "EMBEDDING_LOOKUP", "FLOOR", "FULLY_CONNECTED", "HASHTABLE_LOOKUP", "L2_NORMALIZATION", "L2_POOL_2D",
    "LOCAL_RESPONSE_NORMALIZATION", "LOGISTIC", "LSH_PROJECTION", "LSTM", "MAX_POOL_2D", "MUL", "RELU",
    "RELU_N1_TO_1", "RELU6", "RESHAPE", "RESIZE_BILINEAR", "RNN", "SOFTMAX", "SPACE_TO_DEPTH", "SVDF", "TANH",
    "CONCAT_EMBEDDINGS", "SKIP_GRAM", "CALL", "CUSTOM", "EMBEDDING_LOOKUP_SPARSE", "PAD",
    "UNIDIRECTIONAL_SEQUENCE_RNN", "GATHER", "BATCH_TO_SPACE_ND", "SPACE_TO_BATCH_ND", "TRANSPOSE", "MEAN", "SUB",
    "DIV", "SQUEEZE", "UNIDIRECTIONAL_SEQUENCE_LSTM", "STRIDED_SLICE", "BIDIRECTIONAL_SEQUENCE_RNN", "EXP",
    "TOPK_V2", "SPLIT", "LOG_SOFTMAX", "DELEGATE", "BIDIRECTIONAL_SEQUENCE_LSTM", "CAST", "PRELU", "MAXIMUM",
    "ARG_MAX", "MINIMUM", "LESS", "NEG", "PADV2", "GREATER", "GREATER_EQUAL", "LESS_EQUAL", "SELECT", "SLICE", "SIN",
    "TRANSPOSE_CONV", "SPARSE_TO_DENSE", "TILE", "EXPAND_DIMS", "EQUAL", "NOT_EQUAL", "LOG", "SUM", "SQRT", "RSQRT",
    "SHAPE", "POW", "ARG_MIN", "FAKE_QUANT", "REDUCE_PROD", "REDUCE_MAX", "PACK", "LOGICAL_OR", "ONE_HOT",
    "LOGICAL_AND", "LOGICAL_NOT", "UNPACK", "REDUCE_MIN", "FLOOR_DIV", "REDUCE_ANY", "SQUARE", "ZEROS_LIKE", "FILL",
    "FLOOR_MOD", "RANGE", "RESIZE_NEAREST_NEIGHBOR", "LEAKY_RELU", "SQUARED_DIFFERENCE", "MIRROR_PAD", "ABS",
    "SPLIT_V", "UNIQUE", "CEIL", "REVERSE_V2", "ADD_N", "GATHER_ND", "COS", "WHERE", "RANK", "ELU",
    "REVERSE_SEQUENCE", "MATRIX_DIAG", "QUANTIZE", "MATRIX_SET_DIAG", "ROUND", "HARD_SWISH", "IF", "WHILE",
    "NON_MAX_SUPPRESSION_V4", "NON_MAX_SUPPRESSION_V5", "SCATTER_ND", "SELECT_V2", "DENSIFY", "SEGMENT_SUM",
    "BATCH_MATMUL",
};

}  // namespace

// Returns a pointer into the static table, valid for the life of the program and not to be freed.
// It is null for a code without a row, so test it before use.
const TfliteOperatorRow* findTfliteOperator(int32_t code) {
  for (const TfliteOperatorRow& row : kRows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Names also cover operators that have no row, so that a refusal can say which one the file asked
// for. Negative codes and codes past the list come out as a number, such as "builtin 500".
std::string tfliteOperatorName(int32_t code) {
  if (code >= 0 && static_cast<size_t>(code) < std::size(kNames)) return kNames[code];
  return "builtin " + std::to_string(code);
}

// The list is indexed by the type's code, so its order must not change. It goes beyond
// TfliteTensorType, which lets messages name types such as string or bool; an unlisted code gives
// text like "type 40".
std::string tfliteTypeName(int32_t type) {
  static const char* const kTypes[] = {"float32", "float16", "int32", "uint8",     "int64",   "string",
                                       "bool",    "int16",   "complex64", "int8", "float64"};
  if (type >= 0 && static_cast<size_t>(type) < std::size(kTypes)) return kTypes[type];
  return "type " + std::to_string(type);
}

// The operator index must be valid, but its operands need not be: indices that name no tensor are
// skipped. The label can therefore be made for an operator whose operands have not been verified.
// If none is usable, the type is left off.
std::string tfliteOperatorLabel(const TfliteGraph& graph, size_t index) {
  const TfliteOperator& op = graph.operators[index];
  std::string label = "operator " + std::to_string(index) + " (" + tfliteOperatorName(op.code);
  // The type it computes in: that of its first computed operand (a
  // TRANSPOSE_CONV's first is its constant output shape), else its first.
  int32_t first = -1;
  for (int32_t input : op.inputs) {
    if (input < 0 || static_cast<size_t>(input) >= graph.tensors.size()) continue;
    if (first < 0) first = input;
    // For a TRANSPOSE_CONV the constant shape and weights are passed over and the computed input's
    // type is shown. If every operand is constant, the first usable one stays.
    if (graph.tensors[static_cast<size_t>(input)].data == nullptr) {
      first = input;
      break;
    }
  }
  return first < 0 ? label + ")" : label + ", " + tfliteTypeName(graph.tensors[static_cast<size_t>(first)].type) + ")";
}

// Returns 0 for types without a fixed element size, such as string, and for unknown codes. Callers
// must treat 0 as a refusal and not as a size to multiply or divide by.
size_t tfliteElementBytes(int32_t type) {
  switch (type) {
    case kTfliteFloat32:
    case kTfliteInt32: return 4;
    case kTfliteFloat16:
    case kTfliteInt16: return 2;
    case kTfliteUint8:
    case kTfliteInt8:
    case 6: return 1;  // bool
    case kTfliteInt64:
    case 8:  // complex64
    case 10: return 8;  // float64
    default: return 0;
  }
}

}  // namespace xdnn_host
