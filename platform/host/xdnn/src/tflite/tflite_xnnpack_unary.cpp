// SPDX-License-Identifier: Apache-2.0
// Operators of one computed input, element by element or along the channels:
// clamps (RELU, RELU6, RELU_N1_TO_1), LOGISTIC, TANH, HARD_SWISH, LEAKY_RELU,
// PRELU and SOFTMAX. Quantised, a clamp keeps its codes when input and output
// share their quantisation; everything else runs in float32 between
// conversions (exact to the output's rounding), as this XNNPACK has float32
// kernels only for most of them.
#include <cmath>

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {
namespace {

// The gate in front of every operator here but PRELU. The tests run in order and stop at the first
// failure, so op.inputs[0] and op.outputs[0] are indexed only once b.operands has returned true,
// and the shapes are compared last.
bool sameShapeOperands(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 1, 1)) return false;
  if (!b.readable(op.inputs[0]) || !b.writable(op) || !b.sameType(op.inputs[0], op.outputs[0])) return false;
  return b.shape(op.inputs[0]) == b.shape(op.outputs[0]) || b.fail("an output of another shape");
}

// tanh(x) = 2 * sigmoid(2x) - 1: this XNNPACK has no tanh node.
bool tanhNodes(XnnpackBuilder& b, const std::vector<int32_t>& shape, uint32_t in, uint32_t out) {
  // For x = 0 the steps give 0, sigmoid 0.5, twice 1, and 1 - 1 = 0; for a large x the sigmoid
  // nears 1 and the result 2 - 1 = 1.
  const uint32_t two = b.floatScalar(2.0f), one = b.floatScalar(1.0f);
  const uint32_t doubled = b.scratch(xnn_datatype_fp32, shape, 0.0f, 0);
  const uint32_t sigmoid = b.scratch(xnn_datatype_fp32, shape, 0.0f, 0);
  const uint32_t twice = b.scratch(xnn_datatype_fp32, shape, 0.0f, 0);
  // All five ids are checked before the first node is defined, so no node is ever given an invalid
  // id.
  if (two == XNN_INVALID_VALUE_ID || one == XNN_INVALID_VALUE_ID || doubled == XNN_INVALID_VALUE_ID ||
      sigmoid == XNN_INVALID_VALUE_ID || twice == XNN_INVALID_VALUE_ID) {
    return b.fail("XNNPACK refuses a value");
  }
  // Each node reads what the one before it wrote, and && stops at the first refusal. The infinite
  // bounds switch off the clamping built into the arithmetic nodes, which would otherwise cut the
  // intermediate values.
  return b.xnn(xnn_define_multiply2(b.subgraph(), -kXnnpackInf, kXnnpackInf, in, two, doubled, 0)) &&
         b.xnn(xnn_define_sigmoid(b.subgraph(), doubled, sigmoid, 0)) &&
         b.xnn(xnn_define_multiply2(b.subgraph(), -kXnnpackInf, kXnnpackInf, sigmoid, two, twice, 0)) &&
         b.xnn(xnn_define_subtract(b.subgraph(), -kXnnpackInf, kXnnpackInf, twice, one, out, 0));
}

}  // namespace

bool defineClamp(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!sameShapeOperands(b, op)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  // RELU_N1_TO_1 gives -1..1, RELU6 0..6 and RELU 0 to infinity. Any other code would end up with
  // 0..1, so a new clamp needs its own arm here.
  const float lo = op.code == kTfliteReluN1To1 ? -1.0f : 0.0f;
  const float hi = op.code == kTfliteRelu ? kXnnpackInf : op.code == kTfliteRelu6 ? 6.0f : 1.0f;
  // With the same quantisation a code means the same real number on both sides, so the clamp works
  // on the operands directly and needs no conversion.
  if (b.sameQuantisation(input, output)) {
    const uint32_t in = b.value(input), out = b.value(output);
    if (in == XNN_INVALID_VALUE_ID || out == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
    return b.xnn(xnn_define_clamp(b.subgraph(), lo, hi, in, out, 0));
  }
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    return b.xnn(xnn_define_clamp(b.subgraph(), lo, hi, ins[0], out, 0));
  });
}

bool defineUnaryInFloat(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!sameShapeOperands(b, op)) return false;
  const std::vector<int32_t>& shape = b.shape(op.inputs[0]);
  return b.inFloat({op.inputs[0]}, op.outputs[0], [&](const std::vector<uint32_t>& ins, uint32_t out) {
    switch (op.code) {
      case kTfliteLogistic: return b.xnn(xnn_define_sigmoid(b.subgraph(), ins[0], out, 0));
      case kTfliteHardSwish: return b.xnn(xnn_define_hardswish(b.subgraph(), ins[0], out, 0));
      case kTfliteLeakyRelu: return b.xnn(xnn_define_leaky_relu(b.subgraph(), op.alpha, ins[0], out, 0));
      // TANH has no case of its own: any code sent here without one is computed as tanh.
      default: return tanhNodes(b, shape, ins[0], out);
    }
  });
}

// Softmax along the last dimension, of beta times the input.
bool defineSoftmax(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!sameShapeOperands(b, op)) return false;
  // Written as a negated comparison so that NaN is refused too: NaN > 0 is false. Infinity passes
  // that test and is caught by isfinite.
  if (!(op.beta > 0.0f) || !std::isfinite(op.beta)) return b.fail("a beta that is not above 0");
  const std::vector<int32_t>& shape = b.shape(op.inputs[0]);
  return b.inFloat({op.inputs[0]}, op.outputs[0], [&](const std::vector<uint32_t>& ins, uint32_t out) {
    if (op.beta == 1.0f) return b.xnn(xnn_define_softmax(b.subgraph(), ins[0], out, 0));
    // XNNPACK's softmax node takes no beta, so the input is scaled first: beta 2 turns (1, 3) into
    // (2, 6) before the softmax. A beta of 1 skips the extra node and its scratch value.
    const uint32_t beta = b.floatScalar(op.beta), scaled = b.scratch(xnn_datatype_fp32, shape, 0.0f, 0);
    return beta != XNN_INVALID_VALUE_ID && scaled != XNN_INVALID_VALUE_ID &&
           b.xnn(xnn_define_multiply2(b.subgraph(), -kXnnpackInf, kXnnpackInf, ins[0], beta, scaled, 0)) &&
           b.xnn(xnn_define_softmax(b.subgraph(), scaled, out, 0));
  });
}

// PRELU with one slope per channel (XNNPACK's node, float32 only).
bool definePrelu(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, 2)) return false;
  const int32_t input = op.inputs[0], slopes = op.inputs[1], output = op.outputs[0];
  if (!b.readable(input) || !b.writable(op) || !b.sameType(input, output)) return false;
  if (b.shape(input) != b.shape(output)) return b.fail("an output of another shape");
  const int32_t channels = b.shape(input).back();
  std::vector<float> real;
  // Slopes must be known now, as they are converted while the graph is being defined. For 8
  // channels a slope tensor of 1x1x8 passes, while 4x4x8, with a slope per position, is refused.
  if (b.tensor(slopes).data == nullptr || b.tensor(slopes).type != b.tensor(input).type ||
      b.tensor(slopes).elements() != channels) {
    return b.fail("slopes not one constant of the input's type per channel");
  }
  uint32_t slope;
  // The slopes become a float constant of shape {channels}, whatever rank the file gave them.
  // `slope` may be used only after both calls succeed.
  if (!b.realConstant(slopes, real) || !b.floatValue(std::move(real), {channels}, slope)) return false;
  // Only the input is listed for conversion; the slopes are already float and reach the node
  // through the captured id.
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    return b.xnn(xnn_define_prelu(b.subgraph(), ins[0], slope, out, 0));
  });
}

}  // namespace xdnn_host
