// SPDX-License-Identifier: Apache-2.0
// ADD, SUB, MUL and DIV, broadcasting as TFLite does (shapes aligned to the
// right, each dimension equal or 1). Quantised sums, differences and
// products run on XNNPACK's own kernels where the scale ratios are within
// what they rescale by, else in float32 between conversions (exact to the
// output's rounding), as does every quantised division.
#include <algorithm>

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {
namespace {

bool broadcast(const std::vector<int32_t>& a, const std::vector<int32_t>& b, const std::vector<int32_t>& out) {
  const size_t rank = std::max(a.size(), b.size());
  if (out.size() != rank) return false;
  for (size_t i = 0; i < rank; ++i) {
    const int32_t x = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
    const int32_t y = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
    if ((x != y && x != 1 && y != 1) || out[i] != std::max(x, y)) return false;
  }
  return true;
}

// Whether XNNPACK's quantised kernel takes these scales.
bool ratiosFit(const XnnpackBuilder& b, const TfliteOperator& op) {
  const double out = b.tensor(op.outputs[0]).scale;
  const double x = b.tensor(op.inputs[0]).scale, y = b.tensor(op.inputs[1]).scale;
  const auto within = [](double r, double lo, double hi) { return r >= lo && r < hi; };
  switch (op.code) {
    case kTfliteAdd:
    case kTfliteSub: return within(x / out, 0x1.0p-10, 0x1.0p+8) && within(y / out, 0x1.0p-10, 0x1.0p+8);
    case kTfliteMul: return within(x * y / out, 0x1.0p-16, 0x1.0p+8);
    default: return false;
  }
}

xnn_status node(xnn_subgraph_t subgraph, int32_t code, float lo, float hi, uint32_t a, uint32_t b, uint32_t out) {
  switch (code) {
    case kTfliteAdd: return xnn_define_add2(subgraph, lo, hi, a, b, out, 0);
    case kTfliteSub: return xnn_define_subtract(subgraph, lo, hi, a, b, out, 0);
    case kTfliteMul: return xnn_define_multiply2(subgraph, lo, hi, a, b, out, 0);
    default: return xnn_define_divide(subgraph, lo, hi, a, b, out, 0);
  }
}

}  // namespace

bool defineBinary(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, 2)) return false;
  const int32_t x = op.inputs[0], y = op.inputs[1], output = op.outputs[0];
  if (!b.readable(x) || !b.readable(y) || !b.writable(op) || !b.sameType(x, y) || !b.sameType(x, output)) {
    return false;
  }
  if (!broadcast(b.shape(x), b.shape(y), b.shape(output))) return b.fail("an output other than the inputs broadcast");
  float lo, hi;
  if (!xnnpackClamp(op.activation, lo, hi)) return b.fail("a fused activation it does not run");
  if (b.quantised(x) && ratiosFit(b, op)) {
    const uint32_t a = b.value(x), c = b.value(y), out = b.value(output);
    if (a == XNN_INVALID_VALUE_ID || c == XNN_INVALID_VALUE_ID || out == XNN_INVALID_VALUE_ID) {
      return b.fail("XNNPACK refuses an operand");
    }
    return b.xnn(node(b.subgraph(), op.code, lo, hi, a, c, out));
  }
  return b.inFloat({x, y}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    return b.xnn(node(b.subgraph(), op.code, lo, hi, ins[0], ins[1], out));
  });
}

}  // namespace xdnn_host
