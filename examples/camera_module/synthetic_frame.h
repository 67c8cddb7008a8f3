// SPDX-License-Identifier: Apache-2.0
// Synthetic NV12 camera frames and the colour conversion the sample uses for
// its BMP dumps.
#ifndef XAMO_EXAMPLES_SYNTHETIC_FRAME_H
#define XAMO_EXAMPLES_SYNTHETIC_FRAME_H

#include <cstdint>
#include <vector>

namespace camera_module {

// Fills an NV12 frame (luma `width` x `height`, stride `stride`; interleaved
// chroma below it) with a scene that moves with `frameIndex`: a lit
// gradient, a bright disc, colour bars and sensor-like noise.
void fillSyntheticNv12(uint8_t* luma, uint8_t* chroma, int width, int height, int stride,
                       int frameIndex);

// BT.601 full-range NV12 -> packed B8G8R8 (3 * width bytes per row).
void nv12ToBgr(const uint8_t* luma, const uint8_t* chroma, int width, int height, int stride,
               uint8_t* bgr);

}  // namespace camera_module

#endif  // XAMO_EXAMPLES_SYNTHETIC_FRAME_H
