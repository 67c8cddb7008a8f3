// SPDX-License-Identifier: Apache-2.0
// Pooling: AVERAGE_POOL_2D, MAX_POOL_2D and MEAN over height and width.
// This XNNPACK pools quantised tensors only in part, so a quantised average
// runs in float32 between conversions (exact to the output's rounding); a
// maximum keeps its codes when input and output share their quantisation.
#include <cstring>

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {
namespace {

bool pool(XnnpackBuilder& b, const TfliteOperator& op, bool maximum) {
  if (!b.operands(op, 1, 1)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op, 4) || !b.sameType(input, output)) return false;
  const std::vector<int32_t>& in = b.shape(input);
  XnnpackWindow wy, wx;
  if (!xnnpackWindow(in[1], op.filterH, op.strideH, 1, op.padding, wy) ||
      !xnnpackWindow(in[2], op.filterW, op.strideW, 1, op.padding, wx)) {
    return b.fail("a window, stride or padding it does not run");
  }
  float lo, hi;
  if (!xnnpackClamp(op.activation, lo, hi)) return b.fail("a fused activation it does not run");
  const std::vector<int32_t> expected = {in[0], static_cast<int32_t>(wy.out), static_cast<int32_t>(wx.out), in[3]};
  if (b.shape(output) != expected) return b.fail("an output shape the operation does not make");
  const auto u = [](int64_t v) { return static_cast<uint32_t>(v); };
  const auto nodes = [&](const std::vector<uint32_t>& ins, uint32_t out) {
    if (maximum) {
      return b.xnn(xnn_define_max_pooling_2d(b.subgraph(), wy.before, wx.after, wy.after, wx.before, u(op.filterH),
                                             u(op.filterW), u(op.strideH), u(op.strideW), 1, 1, lo, hi, ins[0], out,
                                             0));
    }
    return b.xnn(xnn_define_average_pooling_2d(b.subgraph(), wy.before, wx.after, wy.after, wx.before, u(op.filterH),
                                               u(op.filterW), u(op.strideH), u(op.strideW), lo, hi, ins[0], out, 0));
  };
  if (maximum && b.quantised(input) && b.sameQuantisation(input, output) && lo == -kXnnpackInf) {
    const uint32_t in8 = b.value(input), out8 = b.value(output);
    if (in8 == XNN_INVALID_VALUE_ID || out8 == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
    return nodes({in8}, out8);
  }
  return b.inFloat({input}, output, nodes);
}

}  // namespace

bool defineAveragePool(XnnpackBuilder& b, const TfliteOperator& op) { return pool(b, op, false); }

bool defineMaxPool(XnnpackBuilder& b, const TfliteOperator& op) { return pool(b, op, true); }

// The mean over height and width of an N x H x W x C tensor (axes 1 and 2,
// int32 constants), kept as N x 1 x 1 x C or reduced to N x C.
bool defineMean(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, 2)) return false;
  const int32_t input = op.inputs[0], axes = op.inputs[1], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op) || !b.sameType(input, output)) return false;
  const TfliteTensor& a = b.tensor(axes);
  if (a.data == nullptr || a.type != kTfliteInt32 || a.dataSize != 8 || a.elements() != 2) {
    return b.fail("axes other than two int32 constants");
  }
  int32_t axis[2];
  memcpy(axis, a.data, sizeof axis);
  if (!((axis[0] == 1 && axis[1] == 2) || (axis[0] == 2 && axis[1] == 1))) {
    return b.fail("a mean over axes other than height and width");
  }
  const std::vector<int32_t>& in = b.shape(input);
  const std::vector<int32_t> pooled = {in[0], 1, 1, in[3]};
  const std::vector<int32_t> expected = op.keepDims ? pooled : std::vector<int32_t>{in[0], in[3]};
  if (b.shape(output) != expected) return b.fail("an output shape the operation does not make");
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    if (op.keepDims) {
      return b.xnn(xnn_define_global_average_pooling_2d(b.subgraph(), -kXnnpackInf, kXnnpackInf, ins[0], out, 0));
    }
    const uint32_t kept = b.scratch(xnn_datatype_fp32, pooled, 0.0f, 0);
    const size_t flat[2] = {static_cast<size_t>(in[0]), static_cast<size_t>(in[3])};
    return kept != XNN_INVALID_VALUE_ID &&
           b.xnn(xnn_define_global_average_pooling_2d(b.subgraph(), -kXnnpackInf, kXnnpackInf, ins[0], kept, 0)) &&
           b.xnn(xnn_define_static_reshape(b.subgraph(), 2, flat, kept, out, 0));
  });
}

}  // namespace xdnn_host
