// SPDX-License-Identifier: Apache-2.0
// BMP decoding for image dumps.
#include "bmp_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dump_viewer {

namespace {

// Turns BMP bytes held in memory into a Picture with top-down rows of gray or RGB samples. Header
// fields are assembled byte by byte as little-endian, so neither alignment nor the host's byte
// order matters. looksLikeBmp is a quick test for callers unsure of the file kind, while decodeBmp
// checks the signature again but ignores the size field. The picture is reset only after the
// header, layout and length have passed.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr size_t kHeaders = 54;

}  // namespace

bool looksLikeBmp(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= kHeaders && bytes[0] == 'B' && bytes[1] == 'M' &&
         le32(bytes, 2) == bytes.size();
}

bool decodeBmp(const std::vector<uint8_t>& bytes, Picture& picture, std::string& error) {
  if (bytes.size() < kHeaders || bytes[0] != 'B' || bytes[1] != 'M') {
    error = "not a BMP file";
    return false;
  }
  const uint32_t offBits = le32(bytes, 10);
  const int32_t width = static_cast<int32_t>(le32(bytes, 18));
  const int32_t rawHeight = static_cast<int32_t>(le32(bytes, 22));
  const int bitCount = le16(bytes, 28);
  const uint32_t compression = le32(bytes, 30);
  const bool bottomUp = rawHeight > 0;
  // A negative height marks rows stored top-down. Widening before taking the absolute value turns
  // -2147483648 into 2147483648, which the next check rejects, instead of overflowing.
  const int64_t height = std::llabs(static_cast<int64_t>(rawHeight));
  if (width <= 0 || height == 0 || height > INT32_MAX) {
    error = "BMP file without pixels";
    return false;
  }
  const bool palette8 = bitCount == 8 && compression == 0;
  const bool bgr24 = bitCount == 24 && compression == 0;
  const bool gray16 = bitCount == 16 && compression == 3;
  if (!palette8 && !bgr24 && !gray16) {
    char text[96];
    snprintf(text, sizeof(text), "unsupported BMP: %d bits per pixel, compression %u", bitCount,
             compression);
    error = text;
    return false;
  }
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
  // = 4 words, so 16 bytes.
  const int64_t bytesPerLine = ((static_cast<int64_t>(bitCount) * width + 31) / 32) * 4;
  // offBits is compared first because the unsigned subtraction would wrap if it lay past the end.
  // The 256 palette entries of 4 bytes follow the 54 header bytes, so pixels cannot start before
  // 1078.
  if (offBits > bytes.size() || static_cast<int64_t>(bytes.size() - offBits) < bytesPerLine * height ||
      (palette8 && offBits < kHeaders + 1024)) {
    error = "truncated BMP file";
    return false;
  }
  // A single entry with unequal B, G and R makes the picture RGB, even if no pixel uses it.
  bool grayPalette = true;
  if (palette8) {
    for (size_t i = 0; i < 256; ++i) {
      const uint8_t* entry = bytes.data() + kHeaders + 4 * i;
      grayPalette = grayPalette && entry[0] == entry[1] && entry[1] == entry[2];
    }
  }
  const int h = static_cast<int>(height);
  if (gray16) {
    picture.reset(width, h, 1, 16);
  } else {
    picture.reset(width, h, (palette8 && grayPalette) ? 1 : 3, 8);
  }
  for (int y = 0; y < h; ++y) {
    const int64_t fileRow = bottomUp ? h - 1 - y : y;
    const uint8_t* in = bytes.data() + offBits + fileRow * bytesPerLine;
    uint8_t* out = picture.row(y);
    for (int x = 0; x < width; ++x) {
      if (gray16) {
        out[2 * x] = in[2 * x + 1];  // PNG stores 16-bit samples big-endian
        out[2 * x + 1] = in[2 * x];
      } else if (bgr24) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      } else {
        const uint8_t* entry = bytes.data() + kHeaders + 4 * static_cast<size_t>(in[x]);
        if (grayPalette) {
          out[x] = entry[0];
        } else {
          out[3 * x] = entry[2];
          out[3 * x + 1] = entry[1];
          out[3 * x + 2] = entry[0];
        }
      }
    }
  }
  return true;
}

}  // namespace dump_viewer
