// SPDX-License-Identifier: Apache-2.0
// RESIZE_BILINEAR and RESIZE_NEAREST_NEIGHBOR with each of TFLite's three
// sampling rules (half-pixel centres, align_corners, and neither, the legacy
// one), in float32; a quantised resize runs between conversions (exact to
// the output's rounding).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>

#include "model_format.h"

#include "tflite/tflite_nearest.h"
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

// RESIZE_NEAREST_NEIGHBOR samples, along each axis, the input elements of
// tfliteNearestMap. Each rule is, in exact arithmetic, a sampling
// floor((x * stride + offset) / factor) of the input repeated `factor`
// times; the one taken is checked against TFLite's map element by element.
namespace {

struct NearestAxis {
  int64_t factor = 1, stride = 1, offset = 0;
};

// The sampling of the smallest factor that gives `map`; false when none of
// the rules' forms does (float32 rounding off an exact tie).
bool nearestAxis(int64_t size, const std::vector<int64_t>& map, NearestAxis& axis) {
  const int64_t out = static_cast<int64_t>(map.size());
  std::vector<NearestAxis> forms = {{out, 1, 0}};  // every element sampling 0
  for (int64_t num : {size, size - 1}) {
    const int64_t den = num == size ? out : out - 1;
    if (num < 1 || den < 1) continue;
    const int64_t g = std::gcd(num, den), p = num / g, q = den / g;
    forms.push_back({q, p, 0});      // floor(x * p / q)
    forms.push_back({2 * q, 2 * p, p});  // floor((x + 1/2) * p / q)
    forms.push_back({2 * q, 2 * p, q});  // round(x * p / q)
  }
  bool found = false;
  for (NearestAxis f : forms) {
    const int64_t g = std::gcd(std::gcd(f.factor, f.stride), f.offset);
    f = {f.factor / g, f.stride / g, f.offset / g};
    if (found && f.factor >= axis.factor) continue;
    if ((out - 1) * f.stride + f.offset >= size * f.factor) continue;
    bool same = true;
    for (int64_t x = 0; same && x < out; ++x) same = (x * f.stride + f.offset) / f.factor == map[static_cast<size_t>(x)];
    if (same) {
      axis = f;
      found = true;
    }
  }
  return found;
}

}  // namespace

// This XNNPACK has no such node: the input is repeated (a broadcast
// product with ones, [N, H, 1, W, 1, C] by [1, 1, fh, 1, fw, 1]) and then
// sampled (XnnpackBuilder::pick): exact, the codes of a quantised one kept.
bool defineResizeNearest(XnnpackBuilder& b, const TfliteOperator& op) {
  int32_t hw[2];
  if (!resizeOperands(b, op, hw)) return false;
  const int32_t input = op.inputs[0], output = op.outputs[0];
  const std::vector<int32_t>& in = b.shape(input);
  NearestAxis axes[2];
  for (size_t a = 0; a < 2; ++a) {
    const std::vector<int64_t> map = tfliteNearestMap(in[a + 1], hw[a], op.alignCorners, op.halfPixelCenters);
    if (!nearestAxis(in[a + 1], map, axes[a])) {
      return b.fail("a sampling of " + std::to_string(in[a + 1]) + " to " + std::to_string(hw[a]) +
                    " that float32 rounding moves off every exact rule");
    }
  }
  const int64_t fh = axes[0].factor, fw = axes[1].factor;
  if (b.tensor(input).elements() * fh * fw > kMaxElements) {
    return b.fail("a repetition of more than 2^24 elements (factors " + std::to_string(fh) + " and " +
                  std::to_string(fw) + ")");
  }
  const std::vector<int32_t> repeated = {in[0], static_cast<int32_t>(in[1] * fh), static_cast<int32_t>(in[2] * fw),
                                         in[3]};
  uint32_t ones = XNN_INVALID_VALUE_ID;
  if ((fh > 1 || fw > 1) &&
      !b.floatValue(std::vector<float>(static_cast<size_t>(fh * fw), 1.0f),
                    {1, 1, static_cast<int32_t>(fh), 1, static_cast<int32_t>(fw), 1}, ones)) {
    return false;
  }
  return b.inFloat({input}, output, [&](const std::vector<uint32_t>& ins, uint32_t out) {
    uint32_t source = ins[0];
    if (fh > 1 || fw > 1) {
      const uint32_t spread = b.scratch(xnn_datatype_fp32, {in[0], in[1], 1, in[2], 1, in[3]}, 0.0f, 0);
      const uint32_t product = b.scratch(
          xnn_datatype_fp32, {in[0], in[1], static_cast<int32_t>(fh), in[2], static_cast<int32_t>(fw), in[3]}, 0.0f, 0);
      source = b.scratch(xnn_datatype_fp32, repeated, 0.0f, 0);
      const size_t spreadDims[6] = {static_cast<size_t>(in[0]), static_cast<size_t>(in[1]), 1,
                                    static_cast<size_t>(in[2]), 1, static_cast<size_t>(in[3])};
      const std::vector<size_t> repeatedDims(repeated.begin(), repeated.end());
      if (spread == XNN_INVALID_VALUE_ID || product == XNN_INVALID_VALUE_ID || source == XNN_INVALID_VALUE_ID ||
          !b.xnn(xnn_define_static_reshape(b.subgraph(), 6, spreadDims, ins[0], spread, 0)) ||
          !b.xnn(xnn_define_multiply2(b.subgraph(), -kXnnpackInf, kXnnpackInf, spread, ones, product, 0)) ||
          !b.xnn(xnn_define_static_reshape(b.subgraph(), 4, repeatedDims.data(), product, source, 0))) {
        return b.fail("XNNPACK refuses the repetition of the input");
      }
    }
    const uint32_t offset[2] = {static_cast<uint32_t>(axes[0].offset), static_cast<uint32_t>(axes[1].offset)};
    const uint32_t stride[2] = {static_cast<uint32_t>(axes[0].stride), static_cast<uint32_t>(axes[1].stride)};
    const std::vector<int32_t> outShape = {in[0], hw[0], hw[1], in[3]};
    if (offset[0] == 0 && offset[1] == 0 && stride[0] == 1 && stride[1] == 1 && repeated == outShape) {
      const std::vector<size_t> d(outShape.begin(), outShape.end());
      return b.xnn(xnn_define_static_reshape(b.subgraph(), 4, d.data(), source, out, 0));
    }
    return b.pick(source, repeated, offset, stride, out, outShape);
  });
}

}  // namespace xdnn_host
