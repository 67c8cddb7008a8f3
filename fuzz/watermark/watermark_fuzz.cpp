// SPDX-License-Identifier: Apache-2.0
// Draws random texts at random points and scales into random small NV12/NV21
// frames whose luma buffer is exactly as long as the plane (so ASan sees any
// access past it), and checks the result against the straightforward
// algorithm. Also turns the luma plane both ways and expects it back.
//
// Input: width, height, padding, format/rotate/bottom-up flags, x, y (signed
// 16-bit), scale, then the text. A bottom-up frame has data[0] at its top row,
// the last in memory, and a negative stride.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hux/hux_debug.h"
#include "image/hux_image_ops.h"
#include "watermark/reference_text.h"

namespace {

hux::VImage describe(uint8_t* luma, uint8_t* chroma, int width, int height, int stride, int format) {
  hux::VImage img{};
  img.format = format;
  img.width = width;
  img.height = height;
  img.data[0] = luma;
  img.data[1] = chroma;
  img.stride[0] = stride;
  img.stride[1] = stride;
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  hux::Default::getDebugger()->mLogLevel = 0;  // the refusals would flood the output
  const int width = data[0] % 80;     // 0 included: the refusal path
  const int height = data[1] % 80;
  const int stride = width + data[2] % 16;
  const int format = (data[3] & 1) ? hux::IMG_FMT_NV12 : hux::IMG_FMT_NV21;
  const bool rotate = (data[3] & 2) != 0;
  const int16_t x = static_cast<int16_t>(data[4] | (data[5] << 8));
  const int16_t y = static_cast<int16_t>(data[6] | (data[7] << 8));
  const int scale = (data[8] < 240) ? data[8] % 6 - 1 : (data[8] - 239) * 1000;
  const uint8_t fill = data[9];
  const std::string text(reinterpret_cast<const char*>(data + 10), size - 10);

  // The plane's last row ends where the buffer ends.
  const size_t lumaSize = (width > 0 && height > 0)
                              ? static_cast<size_t>(stride) * (height - 1) + width
                              : 1;
  std::vector<uint8_t> luma(lumaSize), expected(lumaSize);
  for (size_t i = 0; i < lumaSize; ++i) luma[i] = static_cast<uint8_t>(fill + i * (data[2] | 1));
  expected = luma;
  std::vector<uint8_t> chroma(1, 0x5A);

  hux::VImage img = describe(luma.data(), chroma.data(), width, height, stride, format);
  hux::VImage drawn = img;
  hux::VImage drawnRef = describe(expected.data(), chroma.data(), width, height, stride, format);
  if ((data[3] & 4) != 0 && width > 0 && height > 0) {
    const size_t lastRow = static_cast<size_t>(stride) * (height - 1);
    drawn.data[0] = luma.data() + lastRow;
    drawnRef.data[0] = expected.data() + lastRow;
    drawn.stride[0] = drawnRef.stride[0] = -stride;
  }
  const int ours = hux::internal::drawText(drawn, text, {x, y}, scale, rotate);
  // The reference walks whole planes: keep it to sizes where that is cheap.
  if (scale <= 8) {
    const int theirs = xamo_test::referenceDrawText(drawnRef, text, {x, y}, scale, rotate);
    if (ours != theirs || luma != expected) std::abort();
  }
  if (chroma[0] != 0x5A) std::abort();

  if (width > 0 && height > 0) {
    std::vector<uint8_t> turned(static_cast<size_t>(width) * height);
    hux::VImage t{};
    t.format = hux::IMG_FMT_GRAY;
    t.width = height;
    t.height = width;
    t.stride[0] = height;
    t.data[0] = turned.data();
    const std::vector<uint8_t> before = luma;
    hux::internal::rotateGray(img, t, rotate ? 270 : 90);
    hux::internal::rotateGray(t, img, rotate ? 90 : 270);
    if (luma != before) std::abort();
  }
  return 0;
}
