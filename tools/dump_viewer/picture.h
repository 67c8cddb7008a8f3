// SPDX-License-Identifier: Apache-2.0
// A decoded picture: 8-bit gray, 16-bit gray or 8-bit RGB, rows top-down.
#ifndef DUMP_VIEWER_PICTURE_H
#define DUMP_VIEWER_PICTURE_H

#include <cstdint>
#include <vector>

namespace dump_viewer {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 gray, 3 RGB
  int bitDepth = 8;  // 8, or 16 for gray (samples big-endian, as PNG stores them)
  std::vector<uint8_t> pixels;

  void reset(int w, int h, int c, int depth) {
    width = w;
    height = h;
    channels = c;
    bitDepth = depth;
    pixels.assign(static_cast<size_t>(w) * h * c * (depth / 8), 0);
  }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width * channels * (bitDepth / 8); }
};

}  // namespace dump_viewer

#endif  // DUMP_VIEWER_PICTURE_H
