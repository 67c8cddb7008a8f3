// SPDX-License-Identifier: Apache-2.0
// RESIZE_BILINEAR with each of TFLite's three sampling rules (half-pixel
// centres, align_corners, and neither, the legacy one), in float32; a
// quantised resize runs between conversions (exact to the output's
// rounding).
#include <cstring>

#include "tflite/tflite_xnnpack_builder.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {

bool defineResizeBilinear(XnnpackBuilder& b, const TfliteOperator& op) {
  if (!b.operands(op, 2, 2)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  if (!b.readable(input, 4) || !b.writable(op, 4) || !b.sameType(input, output)) return false;
  const TfliteTensor& size = b.tensor(op.inputs[1]);
  if (size.data == nullptr || size.type != kTfliteInt32 || size.dataSize != 8 || size.elements() != 2) {
    return b.fail("a size other than two int32 constants");
  }
  int32_t hw[2];
  memcpy(hw, size.data, sizeof hw);
  const std::vector<int32_t>& in = b.shape(input);
  if (b.shape(output) != std::vector<int32_t>{in[0], hw[0], hw[1], in[3]}) {
    return b.fail("an output shape other than its size");
  }
  if (op.alignCorners && op.halfPixelCenters) return b.fail("both align_corners and half_pixel_centers");
  const uint32_t flags = op.alignCorners        ? XNN_FLAG_ALIGN_CORNERS
                         : op.halfPixelCenters ? 0
                                               : XNN_FLAG_TENSORFLOW_LEGACY_MODE;
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    return b.xnn(xnn_define_static_resize_bilinear_2d(b.subgraph(), static_cast<size_t>(hw[0]),
                                                      static_cast<size_t>(hw[1]), ins[0], out, flags));
  });
}

}  // namespace xdnn_host
