// SPDX-License-Identifier: Apache-2.0
// QUANTIZE and DEQUANTIZE: at the edges of a quantised network (float32 in,
// int8 or uint8 inside, float32 out), between two quantisations, and, for
// DEQUANTIZE, of constant weights (float16 or int8 data), which are folded
// into float32 constants for the operator that reads them.
#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {
namespace {

bool convert(XnnpackBuilder& b, const TfliteOperator& op) {
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input) || !b.writable(op)) return false;
  if (b.shape(input) != b.shape(output)) return b.fail("an output of another shape");
  const uint32_t in = b.value(input), out = b.value(output);
  if (in == XNN_INVALID_VALUE_ID || out == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
  if (!b.quantised(input) || !b.quantised(output)) return b.xnn(xnn_define_convert(b.subgraph(), in, out, 0));
  // From one quantisation to another: through float32, one rounding.
  const uint32_t real = b.scratch(xnn_datatype_fp32, b.shape(input), 0.0f, 0);
  return real != XNN_INVALID_VALUE_ID && b.xnn(xnn_define_convert(b.subgraph(), in, real, 0)) &&
         b.xnn(xnn_define_convert(b.subgraph(), real, out, 0));
}

}  // namespace

bool defineQuantize(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 1, 1)) return false;
  if (op.outputs[0] >= 0 && !b.quantised(op.outputs[0])) return b.fail("quantises to float32");
  return convert(b, op);
}

bool defineDequantize(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 1, 1)) return false;
  const int32_t input = op.inputs[0];
  if (input >= 0 && b.tensor(input).data != nullptr) return b.foldDequantize(input, op.outputs[0]);
  if (op.outputs[0] >= 0 && b.quantised(op.outputs[0])) return b.fail("dequantises to a quantised type");
  return convert(b, op);
}

}  // namespace xdnn_host
