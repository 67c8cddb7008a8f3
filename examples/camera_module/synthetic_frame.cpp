// SPDX-License-Identifier: Apache-2.0
#include "synthetic_frame.h"

#include <algorithm>
#include <cmath>

namespace camera_module {

namespace {

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); }

// A small deterministic generator, so every run shows the same frames.
uint32_t nextNoise(uint32_t& state) {
  // A nonzero state never reaches zero through these shifts, but a zero state would stay zero.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

void fillSyntheticNv12(uint8_t* luma, uint8_t* chroma, int width, int height, int stride,
                       int frameIndex) {
  uint32_t noise = 0x9e3779b9u ^ static_cast<uint32_t>(frameIndex * 7919 + 1);
  // The disc centre sweeps from 0.3 to 0.7 of the width, then jumps back: frame 7 puts it at
  // 0.664, frame 8 at 0.316.
  const double cx = width * (0.3 + 0.4 * std::fmod(frameIndex * 0.13, 1.0));
  const double cy = height * 0.55;
  const double radius = std::min(width, height) * 0.18;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = luma + static_cast<long>(y) * stride;
    for (int x = 0; x < width; ++x) {
      double gradient = 40.0 + 120.0 * x / std::max(1, width - 1) + 30.0 * y / std::max(1, height - 1);
      double dx = x - cx, dy = y - cy;
      double disc = (dx * dx + dy * dy < radius * radius) ? 70.0 : 0.0;
      int grain = static_cast<int>(nextNoise(noise) % 25) - 12;
      row[x] = clampByte(static_cast<int>(gradient + disc) + grain);
    }
  }
  // Chroma: vertical colour bars in the lower half, neutral above.
  for (int y = 0; y < (height + 1) / 2; ++y) {
    uint8_t* row = chroma + static_cast<long>(y) * stride;
    for (int x = 0; x < width; x += 2) {
      int bar = (x * 6) / std::max(1, width);
      // y counts chroma rows, each covering two luma rows; at height 480 the bars start at chroma
      // row 120.
      bool lower = y * 2 >= height / 2;
      static const uint8_t kU[6] = {90, 160, 110, 200, 60, 128};
      static const uint8_t kV[6] = {200, 80, 150, 110, 140, 128};
      row[x] = lower ? kU[bar % 6] : 128;
      if (x + 1 < width) row[x + 1] = lower ? kV[bar % 6] : 128;
    }
  }
}

void nv12ToBgr(const uint8_t* luma, const uint8_t* chroma, int width, int height, int stride,
               uint8_t* bgr) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* yRow = luma + static_cast<long>(y) * stride;
    const uint8_t* uvRow = chroma + static_cast<long>(y / 2) * stride;
    uint8_t* out = bgr + static_cast<long>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      int l = yRow[x];
      int u = uvRow[x & ~1] - 128;
      int v = (x | 1) < width ? uvRow[x | 1] - 128 : 0;
      // Factors are in 1/256 units. Luma 100 with the pair (90, 200) gives u -38 and v 72, hence
      // B, G, R of 32, 62, 200.
      out[3 * x + 0] = clampByte(l + ((454 * u) >> 8));
      out[3 * x + 1] = clampByte(l - ((88 * u + 183 * v) >> 8));
      out[3 * x + 2] = clampByte(l + ((359 * v) >> 8));
    }
  }
}

}  // namespace camera_module
