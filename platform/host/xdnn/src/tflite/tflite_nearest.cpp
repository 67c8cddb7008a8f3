// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_nearest.h"

#include <algorithm>
#include <cmath>

namespace xdnn_host {

// Computes, for one axis of a nearest-neighbour resize, which input index each output index
// copies, working in float32 throughout.
std::vector<int64_t> tfliteNearestMap(int64_t size, int64_t out, bool alignCorners, bool halfPixelCenters) {
  const float scale = alignCorners && out > 1 ? static_cast<float>(size - 1) / static_cast<float>(out - 1)
                                              : static_cast<float>(size) / static_cast<float>(out);
  const float offset = halfPixelCenters ? 0.5f : 0.0f;
  std::vector<int64_t> map(static_cast<size_t>(out));
  for (int64_t x = 0; x < out; ++x) {
    // For size 2 and out 4 with neither flag, scale is 0.5 and the positions 0, 0.5, 1, 1.5 floor
    // to 0, 0, 1, 1.
    const float at = (static_cast<float>(x) + offset) * scale;
    int64_t source = std::min<int64_t>(
        alignCorners ? static_cast<int64_t>(std::round(at)) : static_cast<int64_t>(std::floor(at)), size - 1);
    if (halfPixelCenters) source = std::max<int64_t>(source, 0);
    map[static_cast<size_t>(x)] = source;
  }
  return map;
}

}  // namespace xdnn_host
