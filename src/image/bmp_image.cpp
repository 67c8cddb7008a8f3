// SPDX-License-Identifier: Apache-2.0
// BMP files from 8-bit gray, 24-bit colour and 16-bit gray images.
#include "image/bmp_image.h"

#include <cstdint>
#include <cstring>

#include "hux/hux_debug.h"
#include "image/hux_image_check.h"
#include "image/hux_image_formats.h"
#include "image/hux_image_ops.h"
#include "utils/hux_file_io.h"

namespace hux {
namespace internal {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kMasksSize = 16;
constexpr int kPaletteSize = 1024;
constexpr int kMaxHeaderSize = kFileHeaderSize + kInfoHeaderSize + kPaletteSize;
constexpr int64_t kMaxFileSize = UINT32_MAX;  // the format's size fields

void put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  put16(at, v);
  put16(at + 2, v >> 16);
}

// Bytes of an image row that belong to it: the stride's length (a negative
// stride walks upwards with the same row length), at most `bytesPerLine`.
int64_t readableRowBytes(int32_t stride, int64_t bytesPerLine) {
  int64_t length = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  return length < bytesPerLine ? length : bytesPerLine;
}

// The numbers a BMP file of an image is made of, computed once per file.
struct BmpLayout {
  bool gray16;
  int pixelSize;  // bits per channel
  int chanNum;
  int bitsPerPixel;
  int64_t bytesPerLine;  // a file row, padded to 4 bytes
  int64_t dataSize;
  uint32_t offBits;
  int64_t fileSize;
};

// Checks `img` for the BMP writer and lays its file out. False after one
// line (and nothing opened) when the format is not one the writer takes,
// when the descriptor cannot be true, or when the file would not fit the
// format's size fields.
bool planBmp(const char* path, const VImage& img, BmpLayout& layout) {
  const ImageFormatInfo& format = imageFormat(img.format);
  if (format.bmpBitsPerChannel == 0) {
    HUX_LOG(HUX_PRIO_WARN, "Unsuported format %d", img.format);
    return false;
  }
  layout.gray16 = format.bmpBitsPerChannel == 16;
  layout.pixelSize = format.bmpBitsPerChannel;
  layout.chanNum = format.bmpChannels;
  layout.bitsPerPixel = layout.pixelSize * layout.chanNum;
  layout.offBits = layout.gray16 ? kFileHeaderSize + kInfoHeaderSize + kMasksSize
                                 : kFileHeaderSize + kInfoHeaderSize + kPaletteSize;
  Refusal why;
  if (!checkSize(img.width, img.height, true, why)) {
    logRefusal("bmp", path, img, why);
    return false;
  }
  layout.bytesPerLine = ((static_cast<int64_t>(layout.bitsPerPixel) * img.width + 31) / 32) * 4;
  const bool counted = checkedProduct(layout.bytesPerLine, img.height, layout.dataSize);
  if (!counted || layout.dataSize > kMaxFileSize - layout.offBits) {
    if (counted) {
      why.set("needs %lld bytes, the format holds %lld",
              static_cast<long long>(layout.offBits + layout.dataSize),
              static_cast<long long>(kMaxFileSize));
    } else {
      why.set("needs more than %lld bytes, the format holds %lld",
              static_cast<long long>(INT64_MAX), static_cast<long long>(kMaxFileSize));
    }
    logRefusal("bmp", path, img, why);
    return false;
  }
  layout.fileSize = layout.offBits + layout.dataSize;
  // The pixels of each row fit in the stride, and the rows as read (the
  // file row's length, at most the stride) lie in memory.
  const int64_t pixelRow = format.rowBytes(img.width);
  const int64_t readRow = readableRowBytes(img.stride[0], layout.bytesPerLine);
  if (!checkSpan(rowsOf(img, 0, pixelRow, img.height), 0, why) ||
      !checkSpan(rowsOf(img, 0, readRow, img.height), 0, why)) {
    logRefusal("bmp", path, img, why);
    return false;
  }
  return true;
}

// Fills `dst` (B8G8R8, same size) from the R8G8B8 image `src`.
void swapRedBlue(const VImage& src, const VImage& dst) {
  const int64_t rowBytes = readableRowBytes(src.stride[0], 3 * static_cast<int64_t>(src.width));
  const int64_t pixels = rowBytes / 3;
  for (int64_t r = 0; r < src.height; ++r) {
    const uint8_t* in = static_cast<const uint8_t*>(src.data[0]) + r * src.stride[0];
    uint8_t* out = static_cast<uint8_t*>(dst.data[0]) + r * dst.stride[0];
    for (int64_t x = 0; x < pixels; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
    // Zero the rest of the row (row padding included) so that the file does
    // not carry uninitialised memory.
    memset(out + 3 * pixels, 0, static_cast<size_t>(dst.stride[0] - 3 * pixels));
  }
}

// Writes the file laid out by planBmp for `img`.
int writeBmpFile(const char* path, const VImage& img, const BmpLayout& layout) {
  FileSink file(path, WriteMode::kReplace, layout.fileSize);
  if (!file.isOpen()) {
    HUX_LOG(HUX_PRIO_ERROR, "fopen %s failed! error %s", path, strerror(file.error()));
    return HUX_ERR_FILE;
  }
  const uint32_t fileSize = static_cast<uint32_t>(layout.fileSize);
  HUX_LOG(HUX_PRIO_VERBOSE,
          "img %s pixelSize %d chanNum %d bitsPerPixel %d bytesPerLine %d dataSize %d "
          "dumpPath %s",
          describeImg(img).c_str(), layout.pixelSize, layout.chanNum, layout.bitsPerPixel,
          static_cast<int>(layout.bytesPerLine), static_cast<int>(layout.dataSize), path);

  uint8_t header[kMaxHeaderSize] = {};
  put16(header + 0, 0x4D42);  // "BM"
  put32(header + 2, fileSize);
  put32(header + 10, layout.offBits);
  HUX_LOG(HUX_PRIO_VERBOSE, "bfHeader: sizeof(bfHeader) %ld flag %x size %d offBits %d",
          static_cast<long>(kFileHeaderSize), 0x4D42u, static_cast<int>(fileSize),
          static_cast<int>(layout.offBits));

  uint8_t* info = header + kFileHeaderSize;
  put32(info + 0, kInfoHeaderSize);
  put32(info + 4, static_cast<uint32_t>(img.width));
  put32(info + 8, static_cast<uint32_t>(img.height));  // positive: rows bottom-up
  put16(info + 12, 1);
  put16(info + 14, static_cast<uint32_t>(layout.bitsPerPixel));
  put32(info + 16, layout.gray16 ? 3 : 0);  // bit fields for 16-bit gray, else uncompressed
  put32(info + 20, static_cast<uint32_t>(layout.dataSize));
  HUX_LOG(HUX_PRIO_VERBOSE,
          "biHeader: sizeof(biHeader) %ld size %d width %d height %d planes %d bitCount %d",
          static_cast<long>(kInfoHeaderSize), kInfoHeaderSize, img.width, img.height, 1,
          layout.bitsPerPixel);

  uint8_t* table = info + kInfoHeaderSize;
  if (layout.gray16) {
    put32(table + 0, 0xF800);
    put32(table + 4, 0x07E0);
    put32(table + 8, 0x001F);
    put32(table + 12, 0);
  } else {
    for (int i = 0; i < 256; ++i) {
      table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
    }
  }
  file.append(header, layout.offBits);

  // Bottom-up rows of bytesPerLine bytes, one for each row the image has,
  // until a write fails. A row never reads beyond its own bytes: where the
  // stride is shorter than the file row, the rest is zero.
  const int64_t rowBytes = readableRowBytes(img.stride[0], layout.bytesPerLine);
  const size_t padding = static_cast<size_t>(layout.bytesPerLine - rowBytes);
  const uint8_t* base = static_cast<const uint8_t*>(img.data[0]);
  for (int64_t r = static_cast<int64_t>(img.height) - 1; r >= 0 && !file.failed(); --r) {
    file.append(base + r * img.stride[0], static_cast<size_t>(rowBytes));
    file.appendZeros(padding);
  }
  return file.finish() ? HUX_OK : HUX_ERR_FILE;
}

}  // namespace

int writeBmp(const char* path, const VImage& img) {
  BmpLayout layout;
  if (!planBmp(path, img, layout)) return HUX_ERR_UNSUPPORTED;
  return writeBmpFile(path, img, layout);
}

int saveBmp(const char* path, const VImage& img) {
  BmpLayout layout;
  if (!planBmp(path, img, layout)) return HUX_ERR_UNSUPPORTED;
  if (!imageFormat(img.format).bmpSwapsRedAndBlue) return writeBmpFile(path, img, layout);
  // R8G8B8 goes through a B8G8R8 copy of the same size, and so the same
  // layout; without memory for it the image is written as it is.
  ScopedImage copy(nullptr, img.width, img.height, IMG_FMT_B8G8R8);
  if (!copy.allocated()) return writeBmpFile(path, img, layout);
  const VImage bgr = copy.image();
  swapRedBlue(img, bgr);
  return writeBmpFile(path, bgr, layout);
}

}  // namespace internal
}  // namespace hux
