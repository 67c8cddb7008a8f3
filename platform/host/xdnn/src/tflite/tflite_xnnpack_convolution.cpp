// SPDX-License-Identifier: Apache-2.0
// Operators with weights: CONV_2D, DEPTHWISE_CONV_2D, TRANSPOSE_CONV and
// FULLY_CONNECTED, in float32 (weights also through a DEQUANTIZE of float16
// or int8 data), uint8 per tensor and int8 with per-tensor or per-channel
// weights.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {
namespace {

// XNNPACK's quantised convolutions requantise by input scale times weight
// scale over output scale, as a fixed-point number: only ratios in
// [2^-32, 2^8) are exact for it.
bool requantisable(XnnpackBuilder& b, int32_t input, int32_t weights, int32_t output) {
  if (!b.quantised(input)) return true;
  const double in = b.tensor(input).scale, out = b.tensor(output).scale;
  for (float w : b.tensor(weights).scales) {
    if (!b.ratioWithin(in * w / out, 0x1.0p-32, 0x1.0p+8, "a requantisation scale")) return false;
  }
  return true;
}

// The two activation operands: same type, and each quantised one usable.
bool activations(XnnpackBuilder& b, const TfliteOperator& op, int32_t input, size_t rank) {
  return b.readable(input, rank) && b.writable(op, rank) && b.sameType(input, op.outputs[0]);
}

bool convolutionLike(XnnpackBuilder& b, const TfliteOperator& op, bool depthwise) {
  if (!b.operands(op, 2, 3)) return false;
  const int32_t input = op.inputs[0], filter = op.inputs[1], output = op.outputs[0];
  if (!activations(b, op, input, 4)) return false;
  const std::vector<int32_t>& in = b.shape(input);
  if (filter < 0 || b.shape(filter).size() != 4) return b.fail("weights not of rank 4");
  const std::vector<int32_t> f = b.shape(filter);  // conv: O H W I; depthwise: 1 H W C*M
  int64_t outChannels = f[0];
  if (depthwise) {
    outChannels = f[3];
    if (f[0] != 1 || outChannels < 1 || outChannels % in[3] != 0) return b.fail("weights not 1 x H x W x C*M");
    if (op.depthMultiplier != 0 && op.depthMultiplier != outChannels / in[3]) {
      return b.fail("depth multiplier and weights disagree");
    }
  } else if (f[3] != in[3] || f[0] < 1) {
    return b.fail("weights' input channels differ from the input's");
  }
  XnnpackWindow wy, wx;
  if (!xnnpackWindow(in[1], f[1], op.strideH, op.dilationH, op.padding, wy) ||
      !xnnpackWindow(in[2], f[2], op.strideW, op.dilationW, op.padding, wx)) {
    return b.fail("a kernel, stride, dilation or padding it does not run");
  }
  float lo, hi;
  if (!xnnpackClamp(op.activation, lo, hi)) return b.fail("a fused activation it does not run");
  const std::vector<int32_t> expected = {in[0], static_cast<int32_t>(wy.out), static_cast<int32_t>(wx.out),
                                         static_cast<int32_t>(outChannels)};
  if (b.shape(output) != expected) return b.fail("an output shape the operation does not make");
  const int32_t type = b.tensor(input).type;
  uint32_t filterId, biasId;
  if (!b.weights(filter, type, f, depthwise ? 3 : 0, filterId) ||
      !b.bias(op.inputs.size() == 3 ? op.inputs[2] : -1, input, filter, static_cast<int32_t>(outChannels), biasId) ||
      !requantisable(b, input, filter, output)) {
    return false;
  }
  const uint32_t inId = b.value(input), outId = b.value(output);
  if (inId == XNN_INVALID_VALUE_ID || outId == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
  const auto u = [](int64_t v) { return static_cast<uint32_t>(v); };
  if (depthwise) {
    return b.xnn(xnn_define_depthwise_convolution_2d(
        b.subgraph(), wy.before, wx.after, wy.after, wx.before, u(f[1]), u(f[2]), u(op.strideH), u(op.strideW),
        u(op.dilationH), u(op.dilationW), u(outChannels / in[3]), static_cast<size_t>(in[3]), lo, hi, inId, filterId,
        biasId, outId, 0));
  }
  return b.xnn(xnn_define_convolution_2d(b.subgraph(), wy.before, wx.after, wy.after, wx.before, u(f[1]), u(f[2]),
                                         u(op.strideH), u(op.strideW), u(op.dilationH), u(op.dilationW), 1,
                                         static_cast<size_t>(in[3]), static_cast<size_t>(outChannels), lo, hi, inId,
                                         filterId, biasId, outId, 0));
}

// Padding of one axis of a transposed convolution, as TFLite places it: that
// of the convolution from the output's extent back to the input's, cropped
// to the output's extent (XNNPACK: padding before and after, and an
// adjustment below the stride that extends the end).
bool transposeWindow(int64_t in, int64_t kernel, int64_t stride, int32_t padding, int64_t out, uint32_t& before,
                     uint32_t& after, uint32_t& adjustment) {
  XnnpackWindow w;
  if (!xnnpackWindow(out, kernel, stride, 1, padding, w)) return false;
  const int64_t full = (in - 1) * stride + kernel;  // the extent before cropping
  const int64_t left = full - w.before;
  before = w.before;
  if (left >= out) {
    after = static_cast<uint32_t>(left - out);
    adjustment = 0;
    return true;
  }
  after = 0;
  adjustment = static_cast<uint32_t>(out - left);
  return adjustment < stride;
}

}  // namespace

bool defineConvolution(XnnpackBuilder& b, const TfliteOperator& op) { return convolutionLike(b, op, false); }

bool defineDepthwiseConvolution(XnnpackBuilder& b, const TfliteOperator& op) { return convolutionLike(b, op, true); }

// Inputs: the output's shape (int32 constants), weights O x H x W x I, the
// input and, as the converter writes it today, a bias.
bool defineTransposeConvolution(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 3, 4)) return false;
  const int32_t shapeIndex = op.inputs[0], filter = op.inputs[1], input = op.inputs[2], output = op.outputs[0];
  if (!activations(b, op, input, 4)) return false;
  if (shapeIndex < 0 || b.tensor(shapeIndex).type != kTfliteInt32 || b.tensor(shapeIndex).data == nullptr ||
      b.tensor(shapeIndex).dataSize != 16) {
    return b.fail("an output shape not of four int32 constants");
  }
  int32_t declared[4];
  memcpy(declared, b.tensor(shapeIndex).data, sizeof declared);
  const std::vector<int32_t>& in = b.shape(input);
  const std::vector<int32_t>& out = b.shape(output);
  if (!std::equal(out.begin(), out.end(), declared)) return b.fail("an output shape other than its shape operand");
  if (filter < 0 || b.shape(filter).size() != 4) return b.fail("weights not of rank 4");
  const std::vector<int32_t> f = b.shape(filter);
  if (f[3] != in[3] || f[0] != out[3] || out[0] != in[0]) return b.fail("weights that do not fit input and output");
  uint32_t top, bottom, adjustH, left, right, adjustW;
  if (op.strideH < 1 || op.strideW < 1 ||
      !transposeWindow(in[1], f[1], op.strideH, op.padding, out[1], top, bottom, adjustH) ||
      !transposeWindow(in[2], f[2], op.strideW, op.padding, out[2], left, right, adjustW)) {
    return b.fail("a kernel, stride, padding or output size it does not run");
  }
  float lo, hi;
  if (!xnnpackClamp(op.activation, lo, hi)) return b.fail("a fused activation it does not run");
  const int32_t biasIndex = op.inputs.size() == 4 ? op.inputs[3] : -1;
  const auto node = [&](uint32_t inId, uint32_t filterId, uint32_t biasId, uint32_t outId) {
    return b.xnn(xnn_define_deconvolution_2d(b.subgraph(), top, right, bottom, left, adjustH, adjustW,
                                             static_cast<uint32_t>(f[1]), static_cast<uint32_t>(f[2]),
                                             static_cast<uint32_t>(op.strideH), static_cast<uint32_t>(op.strideW), 1,
                                             1, 1, static_cast<size_t>(in[3]), static_cast<size_t>(f[0]), lo, hi, inId,
                                             filterId, biasId, outId, 0));
  };
  if (b.quantised(input) && b.tensor(filter).scales.size() > 1) {
    // This XNNPACK's transposed convolution takes no per-channel weights: it
    // runs in float32 on the real weights and bias, rounded once.
    std::vector<float> realWeights, realBias(static_cast<size_t>(f[0]), 0.0f);
    uint32_t filterId, biasId;
    if (!requantisable(b, input, filter, output) || b.tensor(filter).data == nullptr ||
        b.tensor(filter).type != b.tensor(input).type || !b.realConstant(filter, realWeights) ||
        (biasIndex >= 0 && (b.shape(biasIndex) != std::vector<int32_t>{f[0]} || !b.realConstant(biasIndex, realBias))) ||
        !b.floatValue(std::move(realWeights), f, filterId) || !b.floatValue(std::move(realBias), {f[0]}, biasId)) {
      return false;
    }
    return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
      return node(ins[0], filterId, biasId, out);
    });
  }
  const int32_t type = b.tensor(input).type;
  uint32_t filterId, biasId;
  if (!b.weights(filter, type, f, 0, filterId) || !b.bias(biasIndex, input, filter, f[0], biasId) ||
      !requantisable(b, input, filter, output)) {
    return false;
  }
  const uint32_t inId = b.value(input), outId = b.value(output);
  if (inId == XNN_INVALID_VALUE_ID || outId == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
  return node(inId, filterId, biasId, outId);
}

namespace {

// A quantised product of rows and weights as the 1 x 1 convolution of a
// 1 x 1 x rows x K image: this XNNPACK's fully connected node takes no
// per-channel weights, its convolutions do, and the arithmetic is the same.
bool quantisedFullyConnected(XnnpackBuilder& b, const TfliteOperator& op, int32_t rows, float lo, float hi) {
  const int32_t input = op.inputs[0], filter = op.inputs[1], output = op.outputs[0];
  const std::vector<int32_t>& f = b.shape(filter);
  const std::vector<int32_t> image = {1, 1, rows, f[1]}, kernel = {f[0], 1, 1, f[1]}, result = {1, 1, rows, f[0]};
  uint32_t filterId, biasId;
  if (!b.weights(filter, b.tensor(input).type, f, 0, filterId, &kernel) ||
      !b.bias(op.inputs.size() == 3 ? op.inputs[2] : -1, input, filter, f[0], biasId) ||
      !requantisable(b, input, filter, output)) {
    return false;
  }
  const TfliteTensor& in = b.tensor(input);
  const TfliteTensor& out = b.tensor(output);
  const uint32_t inId = b.value(input), outId = b.value(output);
  const uint32_t inImage = b.scratch(b.datatypeOf(in.type), image, in.scale, in.zeroPoint);
  const uint32_t outImage = b.scratch(b.datatypeOf(out.type), result, out.scale, out.zeroPoint);
  if (inId == XNN_INVALID_VALUE_ID || outId == XNN_INVALID_VALUE_ID || inImage == XNN_INVALID_VALUE_ID ||
      outImage == XNN_INVALID_VALUE_ID) {
    return b.fail("XNNPACK refuses an operand");
  }
  const size_t imageDims[4] = {1, 1, static_cast<size_t>(rows), static_cast<size_t>(f[1])};
  const std::vector<size_t> outDims(out.shape.begin(), out.shape.end());
  return b.xnn(xnn_define_static_reshape(b.subgraph(), 4, imageDims, inId, inImage, 0)) &&
         b.xnn(xnn_define_convolution_2d(b.subgraph(), 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, static_cast<size_t>(f[1]),
                                         static_cast<size_t>(f[0]), lo, hi, inImage, filterId, biasId, outImage, 0)) &&
         b.xnn(xnn_define_static_reshape(b.subgraph(), outDims.size(), outDims.data(), outImage, outId, 0));
}

}  // namespace

// Weights N x K; the input taken as rows of K (the output keeps the input's
// leading dimensions with keep_num_dims, else is rows x N).
bool defineFullyConnected(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, 3)) return false;
  const int32_t input = op.inputs[0], filter = op.inputs[1], output = op.outputs[0];
  if (!activations(b, op, input, 0)) return false;
  if (filter < 0 || b.shape(filter).size() != 2) return b.fail("weights not of rank 2");
  const std::vector<int32_t> f = b.shape(filter);
  const std::vector<int32_t>& in = b.shape(input);
  const int64_t rows = b.tensor(input).elements() / f[1];
  if (rows * f[1] != b.tensor(input).elements()) return b.fail("an input whose size is not a multiple of the weights'");
  std::vector<int32_t> expected = {static_cast<int32_t>(rows), f[0]};
  if (op.keepDims) {
    if (in.back() != f[1]) return b.fail("keep_num_dims with a last dimension other than the weights'");
    expected = in;
    expected.back() = f[0];
  }
  if (b.shape(output) != expected) return b.fail("an output shape the operation does not make");
  float lo, hi;
  if (!xnnpackClamp(op.activation, lo, hi)) return b.fail("a fused activation it does not run");
  if (b.quantised(input)) return quantisedFullyConnected(b, op, static_cast<int32_t>(rows), lo, hi);
  const int32_t type = b.tensor(input).type;
  uint32_t filterId, biasId;
  if (!b.weights(filter, type, f, 0, filterId) ||
      !b.bias(op.inputs.size() == 3 ? op.inputs[2] : -1, input, filter, f[0], biasId) ||
      !requantisable(b, input, filter, output)) {
    return false;
  }
  const uint32_t inId = b.value(input), outId = b.value(output);
  if (inId == XNN_INVALID_VALUE_ID || outId == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
  return b.xnn(xnn_define_fully_connected(b.subgraph(), lo, hi, inId, filterId, biasId, outId,
                                          in.size() == 2 ? 0 : XNN_FLAG_TENSORFLOW_RESHAPE_2D));
}

}  // namespace xdnn_host
