// SPDX-License-Identifier: Apache-2.0
// Straightforward text drawing, to check drawText against and to time it by:
// the luma plane is turned into a Gray copy with plain nested loops, the text
// is drawn pixel by pixel and the copy is turned back, whether or not any
// pixel changed. Layout choices match the library's: every line starts in its
// first cell, cells are clipped to the plane, bytes from 128 draw nothing.
#ifndef XAMO_TESTS_WATERMARK_REFERENCE_TEXT_H
#define XAMO_TESTS_WATERMARK_REFERENCE_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "hux/hux_image.h"
#include "image/hux_font_8x16.h"

namespace xamo_test {

struct GrayPlane {
  uint8_t* data;
  int64_t stride;
  int64_t width;
  int64_t height;
  uint8_t& at(int64_t row, int64_t col) const { return data[row * stride + col]; }
};

// src row i, column j -> dst row W - 1 - j, column i.
inline void plainRotate90(const GrayPlane& src, const GrayPlane& dst) {
  for (int64_t i = 0; i < src.height; ++i)
    for (int64_t j = 0; j < src.width; ++j) dst.at(src.width - 1 - j, i) = src.at(i, j);
}

// src row i, column j -> dst row j, column H - 1 - i.
inline void plainRotate270(const GrayPlane& src, const GrayPlane& dst) {
  for (int64_t i = 0; i < src.height; ++i)
    for (int64_t j = 0; j < src.width; ++j) dst.at(j, src.height - 1 - i) = src.at(i, j);
}

inline void referenceDrawCell(const GrayPlane& t, unsigned char code, int64_t top, int64_t left,
                              int64_t s) {
  auto inside = [&](int64_t r, int64_t c) { return r >= 0 && r < t.height && c >= 0 && c < t.width; };
  uint64_t sum = 0;
  uint64_t count = 0;
  for (int64_t r = top; r < top + 32 * s; ++r)
    for (int64_t c = left; c < left + 16 * s; ++c)
      if (inside(r, c)) {
        sum += t.at(r, c);
        ++count;
      }
  if (count == 0 || code >= 128) return;
  const uint8_t ink = (sum / count < 128) ? 255 : 0;
  const uint8_t* glyph = hux::internal::kFont8x16[code];
  for (int64_t r = 0; r < 16; ++r)
    for (int64_t k = 0; k < 8; ++k) {
      if ((glyph[r] & (0x80 >> k)) == 0) continue;
      for (int64_t y = top + 2 * s * r; y < top + 2 * s * (r + 1); ++y)
        for (int64_t x = left + 2 * s * k; x < left + 2 * s * (k + 1); ++x)
          if (inside(y, x)) t.at(y, x) = ink;
    }
}

// 0 after drawing, 3 for invalid arguments, 5 when the turned copy cannot be
// made (an empty image).
inline int referenceDrawText(const hux::VImage& img, const std::string& text, hux::VPoint point,
                             int scale, bool rotate) {
  // A negative stride is a bottom-up frame: at() walks it like any other.
  const int64_t strideMagnitude = img.stride[0] < 0 ? -int64_t{img.stride[0]} : img.stride[0];
  if ((img.format != 17 && img.format != 18) || !img.data[0] || !img.data[1] || text.empty() ||
      strideMagnitude < img.width) {
    return 3;
  }
  if (img.width <= 0 || img.height <= 0) return 5;
  GrayPlane luma{static_cast<uint8_t*>(img.data[0]), img.stride[0], img.width, img.height};
  const int64_t turnedStride = (img.height + 7) / 8 * 8;
  std::vector<uint8_t> turnedPixels(static_cast<size_t>(turnedStride * img.width));
  GrayPlane turned{turnedPixels.data(), turnedStride, img.height, img.width};

  GrayPlane t = luma;
  if (rotate) {
    plainRotate90(luma, turned);
    t = turned;
  }
  if (scale >= 1) {
    const int64_t s = scale;
    const int64_t x0 = (point.x >= 0 && point.x < t.width) ? point.x : 0;
    const int64_t y0 = (point.y >= 0 && point.y < t.height) ? point.y : 0;
    const int64_t w = t.width - x0;
    const int64_t h = t.height - y0;
    const int64_t columns = (w < 16 * s) ? 1 : w / (16 * s);
    const int64_t lines = (h - 32 * s < 16) ? 1 : h / (32 * s + 16) + (h % (32 * s + 16)) / (32 * s);
    int64_t line = 0;
    int64_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (b == 0) break;
      if (b == 10) {
        ++line;
        column = 0;
        if (line >= lines) break;
        continue;
      }
      if (column >= columns) {
        ++line;
        column = 0;
        if (line >= lines) break;
      }
      referenceDrawCell(t, b, y0 + line * (32 * s + 16), x0 + column * 16 * s, s);
      ++column;
    }
  }
  if (rotate) plainRotate270(turned, luma);
  return 0;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_WATERMARK_REFERENCE_TEXT_H
