// SPDX-License-Identifier: Apache-2.0
// Operators that move elements without computing on them: RESHAPE, SQUEEZE,
// PAD, PADV2, MIRROR_PAD, CONCATENATION, DEPTH_TO_SPACE and SPACE_TO_DEPTH. Quantised, each keeps its
// codes, so input and output share their quantisation (a concatenation
// rescales each input to the output's).
#include <cmath>
#include <cstring>

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {
namespace {

constexpr size_t kMaxRank = XNN_MAX_TENSOR_DIMS;

bool sameCodes(XnnpackBuilder& b, int32_t input, int32_t output) {
  return b.sameType(input, output) &&
         (b.sameQuantisation(input, output) || b.fail("an output of another quantisation"));
}

bool values(XnnpackBuilder& b, int32_t input, int32_t output, uint32_t& in, uint32_t& out) {
  in = b.value(input);
  out = b.value(output);
  return (in != XNN_INVALID_VALUE_ID && out != XNN_INVALID_VALUE_ID) || b.fail("XNNPACK refuses an operand");
}

// The real value of a PADV2's constant (0, the zero point, for PAD).
bool padValue(XnnpackBuilder& b, const TfliteOperator& op, float& value) {
  value = 0.0f;
  if (op.code != kTflitePadV2) return true;
  std::vector<float> real;
  if (op.inputs.size() != 3 || b.tensor(op.inputs[2]).elements() != 1 || !b.sameType(op.inputs[0], op.inputs[2])) {
    return b.fail("a pad value not one constant of the input's type");
  }
  const TfliteTensor& in = b.tensor(op.inputs[0]);
  const TfliteTensor& c = b.tensor(op.inputs[2]);
  if (c.data == nullptr || c.dataSize != (in.type == kTfliteFloat32 ? 4u : 1u)) {
    return b.fail("a pad value not one constant of the input's type");
  }
  if (in.type == kTfliteFloat32) {
    memcpy(&value, c.data, 4);
  } else {
    // The code in the input's quantisation (XNNPACK quantises the value
    // with the output's, the same).
    const int32_t code = in.type == kTfliteInt8 ? static_cast<int8_t>(c.data[0]) : c.data[0];
    value = static_cast<float>(code - in.zeroPoint) * in.scale;
  }
  return std::isfinite(value) || b.fail("a pad value that is not finite");
}

// The paddings of PAD, PADV2 and MIRROR_PAD: rank x 2 int32 constants
// (before, after) of at least 0 that make the output's shape.
bool paddings(XnnpackBuilder& b, const TfliteOperator& op, size_t pre[kMaxRank], size_t post[kMaxRank]) {
  const std::vector<int32_t>& in = b.shape(op.inputs[0]);
  const TfliteTensor& p = b.tensor(op.inputs[1]);
  const size_t rank = in.size();
  if (b.shape(op.outputs[0]).size() != rank) return b.fail("an output of another rank");
  if (p.data == nullptr || p.type != kTfliteInt32 || p.shape != std::vector<int32_t>{static_cast<int32_t>(rank), 2} ||
      p.dataSize != rank * 8) {
    return b.fail("paddings not rank x 2 int32 constants");
  }
  for (size_t d = 0; d < rank; ++d) {
    int32_t before, after;
    memcpy(&before, p.data + 8 * d, 4);
    memcpy(&after, p.data + 8 * d + 4, 4);
    if (before < 0 || after < 0 || int64_t{in[d]} + before + after != b.shape(op.outputs[0])[d]) {
      return b.fail("paddings that do not make the output's shape");
    }
    pre[d] = static_cast<size_t>(before);
    post[d] = static_cast<size_t>(after);
  }
  return true;
}

// The element a mirror puts at `i` (before 0 or past `size`) of an axis.
int64_t mirrored(int64_t i, int64_t size, int64_t edge) {
  return i < 0 ? -i - 1 + edge : 2 * size - 1 - edge - i;
}

// Mirrors the float32 `current` of `shape` along `axis` (1 height, 2
// width) by `before` and `after` into `target` (a value of its own when
// XNN_INVALID_VALUE_ID); `current` and `shape` become the result's.
bool mirrorAxis(XnnpackBuilder& b, uint32_t& current, std::vector<int32_t>& shape, size_t axis, size_t before,
                size_t after, int64_t edge, uint32_t target) {
  const int64_t size = shape[axis];
  std::vector<int32_t> grown = shape;
  grown[axis] = static_cast<int32_t>(size + static_cast<int64_t>(before + after));
  std::vector<int32_t> line = shape;
  line[axis] = 1;
  size_t pre[kMaxRank] = {}, post[kMaxRank] = {};
  pre[axis] = before;
  post[axis] = after;
  uint32_t sum = b.scratch(xnn_datatype_fp32, grown, 0.0f, 0);
  if (sum == XNN_INVALID_VALUE_ID || !b.xnn(xnn_define_static_constant_pad(b.subgraph(), pre, post, 0.0f, current, sum, 0))) {
    return b.fail("XNNPACK refuses the padding of the input");
  }
  const size_t border = before + after;
  for (size_t k = 0; k < border; ++k) {
    const int64_t at = k < before ? static_cast<int64_t>(k) : size + static_cast<int64_t>(k);
    const int64_t source = mirrored(at - static_cast<int64_t>(before), size, edge);
    uint32_t offset[2] = {0, 0}, stride[2] = {1, 1};
    offset[axis - 1] = static_cast<uint32_t>(source);
    stride[axis - 1] = static_cast<uint32_t>(size);
    const uint32_t picked = b.scratch(xnn_datatype_fp32, line, 0.0f, 0);
    const uint32_t placed = b.scratch(xnn_datatype_fp32, grown, 0.0f, 0);
    if (picked == XNN_INVALID_VALUE_ID || placed == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses a value");
    if (!b.pick(current, shape, offset, stride, picked, line)) return false;
    size_t lo[kMaxRank] = {}, hi[kMaxRank] = {};
    lo[axis] = static_cast<size_t>(at);
    hi[axis] = static_cast<size_t>(grown[axis] - at - 1);
    const bool last = k + 1 == border;
    const uint32_t next = last && target != XNN_INVALID_VALUE_ID ? target : b.scratch(xnn_datatype_fp32, grown, 0.0f, 0);
    if (next == XNN_INVALID_VALUE_ID ||
        !b.xnn(xnn_define_static_constant_pad(b.subgraph(), lo, hi, 0.0f, picked, placed, 0)) ||
        !b.xnn(xnn_define_add2(b.subgraph(), -kXnnpackInf, kXnnpackInf, sum, placed, next, 0))) {
      return b.fail("XNNPACK refuses the sum of the mirrored border");
    }
    sum = next;
  }
  shape = grown;
  current = sum;
  return true;
}

}  // namespace

// RESHAPE (its shape operand, when there, is checked by the output's shape)
// and SQUEEZE: the output's shape, the elements unchanged.
bool defineReshape(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 1, op.code == kTfliteReshape ? 2 : 1)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input) || !b.writable(op) || !sameCodes(b, input, output)) return false;
  if (b.tensor(input).elements() != b.tensor(output).elements()) return b.fail("a change of element count");
  uint32_t in, out;
  if (!values(b, input, output, in, out)) return false;
  const std::vector<size_t> shape(b.shape(output).begin(), b.shape(output).end());
  return b.xnn(xnn_define_static_reshape(b.subgraph(), shape.size(), shape.data(), in, out, 0));
}

// Paddings: rank x 2 int32 constants (before, after); the border holds 0
// (the zero point, quantised) or PADV2's value.
bool definePad(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, op.code == kTflitePadV2 ? 3 : 2)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input) || !b.writable(op) || !sameCodes(b, input, output)) return false;
  size_t pre[kMaxRank] = {}, post[kMaxRank] = {};
  if (!paddings(b, op, pre, post)) return false;
  float value;
  if (!padValue(b, op, value)) return false;
  uint32_t inId, outId;
  return values(b, input, output, inId, outId) &&
         b.xnn(xnn_define_static_constant_pad(b.subgraph(), pre, post, value, inId, outId, 0));
}

// MIRROR_PAD of height and width. This XNNPACK has no such node (nor a
// slice): along each axis the input, padded with zeros, is added to each
// border row or column, picked from the input (XnnpackBuilder::pick) and
// padded with zeros to its place. Every output element is one input element
// plus zeros: exact (quantised: the codes kept, input and output sharing
// their quantisation).
bool defineMirrorPad(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, 2)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op, 4) || !sameCodes(b, input, output)) return false;
  size_t pre[kMaxRank] = {}, post[kMaxRank] = {};
  if (!paddings(b, op, pre, post)) return false;
  if (pre[0] || post[0] || pre[3] || post[3]) return b.fail("mirror padding of the batch or the channels");
  if (op.mirrorMode != kTfliteMirrorReflect && op.mirrorMode != kTfliteMirrorSymmetric) return b.fail("an unknown mode");
  const int64_t edge = op.mirrorMode == kTfliteMirrorReflect ? 1 : 0;
  const std::vector<int32_t>& in = b.shape(input);
  for (size_t axis = 1; axis <= 2; ++axis) {
    if (int64_t(pre[axis]) > in[axis] - edge || int64_t(post[axis]) > in[axis] - edge) {
      return b.fail("paddings beyond what the mode mirrors");
    }
  }
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    std::vector<int32_t> shape = in;
    uint32_t current = ins[0];
    const bool both = (pre[1] || post[1]) && (pre[2] || post[2]);
    for (size_t axis : {size_t{2}, size_t{1}}) {
      if (!pre[axis] && !post[axis]) continue;
      const bool last = axis == 1 || !both;
      if (!mirrorAxis(b, current, shape, axis, pre[axis], post[axis], edge, last ? out : XNN_INVALID_VALUE_ID)) {
        return false;
      }
    }
    if (current == ins[0]) {  // no padding at all
      const std::vector<size_t> d(in.begin(), in.end());
      return b.xnn(xnn_define_static_reshape(b.subgraph(), d.size(), d.data(), ins[0], out, 0));
    }
    return true;
  });
}

// This XNNPACK has no concatenation: each input is padded with zeros to the
// output's shape at its place along the axis, and the padded inputs are
// added. Every output element is one input element plus zeros, so the sum
// is exact (quantised: one rounding to the output's quantisation).
bool defineConcatenation(XnnpackBuilder& b, const TfliteOperator& op) {
  if (op.inputs.empty()) return b.fail("no inputs");
  if (op.outputs.size() != 1) return b.fail("not one output");
  const int32_t output = op.outputs[0];
  for (int32_t in : op.inputs) {
    if (!b.readable(in) || !b.sameType(in, output)) return false;
  }
  const std::vector<int32_t>& outShape = b.shape(output);
  const int64_t rank = static_cast<int64_t>(outShape.size());
  const int64_t axis = op.axis < 0 ? op.axis + rank : op.axis;
  if (axis < 0 || axis >= rank) return b.fail("an axis outside the rank");
  int64_t along = 0;
  for (int32_t in : op.inputs) {
    const std::vector<int32_t>& s = b.shape(in);
    if (static_cast<int64_t>(s.size()) != rank) return b.fail("inputs of another rank");
    for (int64_t d = 0; d < rank; ++d) {
      if (d != axis && s[static_cast<size_t>(d)] != outShape[static_cast<size_t>(d)]) {
        return b.fail("inputs that differ off the axis");
      }
    }
    along += s[static_cast<size_t>(axis)];
  }
  if (along != outShape[static_cast<size_t>(axis)]) return b.fail("an output shape the inputs do not fill");
  float lo, hi;
  if (!xnnpackClamp(op.activation, lo, hi)) return b.fail("a fused activation it does not run");
  if (op.inputs.size() == 1 && (!b.sameQuantisation(op.inputs[0], output) || lo != -kXnnpackInf || hi != kXnnpackInf)) {
    return b.fail("one input with another quantisation than the output's, or an activation");
  }
  if (b.quantised(output)) {
    for (int32_t in : op.inputs) {
      if (!b.ratioWithin(b.tensor(in).scale / b.tensor(output).scale, 0x1.0p-10, 0x1.0p+8, "an input scale ratio")) {
        return false;
      }
    }
  }
  if (!b.writable(op)) return false;
  const uint32_t out = b.value(output);
  if (out == XNN_INVALID_VALUE_ID) return b.fail("XNNPACK refuses an operand");
  const TfliteTensor& outTensor = b.tensor(output);
  const xnn_datatype type = b.datatypeOf(outTensor.type);
  uint32_t sum = XNN_INVALID_VALUE_ID;
  int64_t offset = 0;
  for (size_t k = 0; k < op.inputs.size(); ++k) {
    const TfliteTensor& t = b.tensor(op.inputs[k]);
    const uint32_t in = b.value(op.inputs[k]);
    size_t pre[kMaxRank] = {}, post[kMaxRank] = {};
    pre[axis] = static_cast<size_t>(offset);
    offset += t.shape[static_cast<size_t>(axis)];
    post[axis] = static_cast<size_t>(outShape[static_cast<size_t>(axis)] - offset);
    const bool last = k + 1 == op.inputs.size();
    // The padded input keeps the input's quantisation (the zeros are its
    // zero point); each partial sum takes the output's.
    const uint32_t padded = op.inputs.size() == 1 ? out : b.scratch(type, outShape, t.scale, t.zeroPoint);
    if (in == XNN_INVALID_VALUE_ID || padded == XNN_INVALID_VALUE_ID ||
        !b.xnn(xnn_define_static_constant_pad(b.subgraph(), pre, post, 0.0f, in, padded, 0))) {
      return b.fail("XNNPACK refuses the padding of an input");
    }
    if (op.inputs.size() == 1) return true;
    if (k == 0) {
      sum = padded;
      continue;
    }
    const uint32_t next = last ? out : b.scratch(type, outShape, outTensor.scale, outTensor.zeroPoint);
    if (next == XNN_INVALID_VALUE_ID ||
        !b.xnn(xnn_define_add2(b.subgraph(), last ? lo : -kXnnpackInf, last ? hi : kXnnpackInf, sum, padded, next, 0))) {
      return b.fail("XNNPACK refuses the sum of the padded inputs");
    }
    sum = next;
  }
  return true;
}

bool defineDepthToSpace(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 1, 1)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op, 4) || !sameCodes(b, input, output)) return false;
  const int32_t k = op.blockSize;
  const std::vector<int32_t>& in = b.shape(input);
  if (k < 2 || in[3] % (k * k) != 0) return b.fail("a block size below 2 or not dividing the channels");
  const std::vector<int32_t> expected = {in[0], in[1] * k, in[2] * k, in[3] / (k * k)};
  if (b.shape(output) != expected) return b.fail("an output shape the operation does not make");
  // This XNNPACK moves float32 elements only; quantised codes pass through
  // float32 unchanged, input and output sharing their quantisation.
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    return b.xnn(xnn_define_depth_to_space(b.subgraph(), ins[0], out, static_cast<uint32_t>(k), 0));
  });
}

// This XNNPACK has no SPACE_TO_DEPTH: a convolution of B x B windows at
// stride B whose weights (1 and 0, exact) put tap (dy, dx) of channel c in
// output channel (dy * B + dx) * C + c.
bool defineSpaceToDepth(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 1, 1)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op, 4) || !sameCodes(b, input, output)) return false;
  const int32_t k = op.blockSize;
  const std::vector<int32_t>& in = b.shape(input);
  if (k < 2 || in[1] % k != 0 || in[2] % k != 0) return b.fail("a block size below 2 or not dividing the plane");
  const int32_t channels = in[3], out = k * k * channels;
  if (b.shape(output) != std::vector<int32_t>{in[0], in[1] / k, in[2] / k, out}) {
    return b.fail("an output shape the operation does not make");
  }
  std::vector<float> weights(static_cast<size_t>(out) * static_cast<size_t>(k * k * channels), 0.0f);
  for (int32_t dy = 0; dy < k; ++dy) {
    for (int32_t dx = 0; dx < k; ++dx) {
      for (int32_t c = 0; c < channels; ++c) {
        const size_t o = static_cast<size_t>((dy * k + dx) * channels + c);
        weights[((o * k + dy) * k + dx) * channels + c] = 1.0f;
      }
    }
  }
  uint32_t filter;
  if (!b.floatValue(std::move(weights), {out, k, k, channels}, filter)) return false;
  const uint32_t u = static_cast<uint32_t>(k);
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t result) {
    return b.xnn(xnn_define_convolution_2d(b.subgraph(), 0, 0, 0, 0, u, u, u, u, 1, 1, 1,
                                           static_cast<size_t>(channels), static_cast<size_t>(out), -kXnnpackInf,
                                           kXnnpackInf, ins[0], filter, XNN_INVALID_VALUE_ID, result, 0));
  });
}

}  // namespace xdnn_host
