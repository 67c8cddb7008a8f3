// SPDX-License-Identifier: Apache-2.0
// RESIZE_BILINEAR with each of TFLite's three sampling rules (half-pixel
// centres, align_corners, and neither, the legacy one), in float32, and
// RESIZE_NEAREST_NEIGHBOR by a whole factor; a quantised resize runs between
// conversions (exact to the output's rounding).
#include <cstring>

#include "model_format.h"

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {

namespace {

// The operands of a resize and its new height and width.
bool resizeOperands(XnnpackBuilder& b, const TfliteOperator& op, int32_t hw[2]) {
  if (!b.operands(op, 2, 2)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op, 4) || !b.sameType(input, output)) return false;
  const TfliteTensor& size = b.tensor(op.inputs[1]);
  if (size.data == nullptr || size.type != kTfliteInt32 || size.dataSize != 8 || size.elements() != 2) {
    return b.fail("a size other than two int32 constants");
  }
  memcpy(hw, size.data, 2 * sizeof(int32_t));
  const std::vector<int32_t>& in = b.shape(input);
  if (b.shape(output) != std::vector<int32_t>{in[0], hw[0], hw[1], in[3]}) {
    return b.fail("an output shape other than its size");
  }
  return !(op.alignCorners && op.halfPixelCenters) || b.fail("both align_corners and half_pixel_centers");
}

}  // namespace

bool defineResizeBilinear(XnnpackBuilder& b, const TfliteOperator& op) {
  int32_t hw[2];
  if (!resizeOperands(b, op, hw)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  const uint32_t flags = op.alignCorners        ? XNN_FLAG_ALIGN_CORNERS
                         : op.halfPixelCenters ? 0
                                               : XNN_FLAG_TENSORFLOW_LEGACY_MODE;
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    return b.xnn(xnn_define_static_resize_bilinear_2d(b.subgraph(), static_cast<size_t>(hw[0]),
                                                      static_cast<size_t>(hw[1]), ins[0], out, flags));
  });
}

// By a whole factor f, each output pixel is the input pixel it falls in
// under every rule but align_corners. This XNNPACK has no such node: a 1 x 1
// convolution copies each channel f * f times (weights 1 and 0, exact) and
// DEPTH_TO_SPACE spreads the copies over each f x f block.
bool defineResizeNearest(XnnpackBuilder& b, const TfliteOperator& op) {
  int32_t hw[2];
  if (!resizeOperands(b, op, hw)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  const std::vector<int32_t>& in = b.shape(input);
  const int32_t f = hw[0] / in[1];
  if (f < 1 || hw[0] != in[1] * f || hw[1] != in[2] * f) {
    return b.fail("a size other than the input's times one whole factor");
  }
  if (op.alignCorners && f > 1) return b.fail("align_corners, which samples other pixels than the block's");
  const int32_t channels = in[3], copies = f * f * channels;
  if (int64_t{copies} * in[0] * in[1] * in[2] > kMaxElements) return b.fail("copies of more than 2^24 elements");
  std::vector<float> weights(static_cast<size_t>(copies) * static_cast<size_t>(channels), 0.0f);
  for (int32_t o = 0; o < copies; ++o) weights[static_cast<size_t>(o) * channels + o % channels] = 1.0f;
  uint32_t filter = XNN_INVALID_VALUE_ID;
  if (f > 1 && !b.floatValue(std::move(weights), {copies, 1, 1, channels}, filter)) return false;
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    if (f == 1) {
      const size_t dims[4] = {static_cast<size_t>(in[0]), static_cast<size_t>(in[1]), static_cast<size_t>(in[2]),
                              static_cast<size_t>(in[3])};
      return b.xnn(xnn_define_static_reshape(b.subgraph(), 4, dims, ins[0], out, 0));
    }
    const uint32_t copied = b.scratch(xnn_datatype_fp32, {in[0], in[1], in[2], copies}, 0.0f, 0);
    return copied != XNN_INVALID_VALUE_ID &&
           b.xnn(xnn_define_convolution_2d(b.subgraph(), 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1,
                                           static_cast<size_t>(channels), static_cast<size_t>(copies), -kXnnpackInf,
                                           kXnnpackInf, ins[0], filter, XNN_INVALID_VALUE_ID, copied, 0)) &&
           b.xnn(xnn_define_depth_to_space(b.subgraph(), copied, out, static_cast<uint32_t>(f), 0));
  });
}

}  // namespace xdnn_host
