// SPDX-License-Identifier: Apache-2.0
// The input element RESIZE_NEAREST_NEIGHBOR samples for each output
// element of one axis, by TFLite's rule (what its kernels, and TF's,
// compute): the XNNPACK back end builds the sampling from it, and the Arm NN
// back end finds from it where Arm NN 20.08 would sample other elements.
#ifndef XDNN_HOST_TFLITE_NEAREST_H
#define XDNN_HOST_TFLITE_NEAREST_H

#include <cstdint>
#include <vector>

namespace xdnn_host {

// src(x) = min(R((x + offset) * scale), size - 1), and at least 0 with
// half-pixel centres: scale (size - 1) / (out - 1) with align_corners and
// out > 1, size / out otherwise; offset 0.5 with half-pixel centres, else 0;
// R rounds half away from zero with align_corners, else takes the floor;
// all in float32, as TFLite computes it. `size` and `out` are 1 or more.
std::vector<int64_t> tfliteNearestMap(int64_t size, int64_t out, bool alignCorners, bool halfPixelCenters);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_NEAREST_H
