// SPDX-License-Identifier: Apache-2.0
// BMP files from 8-bit gray, 24-bit colour and 16-bit gray images.
#include "image/bmp_image.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hux/hux_debug.h"
#include "image/hux_image_ops.h"
#include "image/hux_image_file_writer.h"

namespace hux {
namespace internal {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kMasksSize = 16;
constexpr int kPaletteSize = 1024;
constexpr int kMaxHeaderSize = kFileHeaderSize + kInfoHeaderSize + kPaletteSize;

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
  if (bytesPerLine <= 0) return 0;
  int64_t length = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  return length < bytesPerLine ? length : bytesPerLine;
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

// The numbers a BMP file of `img` is made of.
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

BmpLayout bmpLayout(const VImage& img) {
  BmpLayout layout;
  layout.gray16 = img.format == IMG_FMT_GRAY_U16;
  layout.pixelSize = layout.gray16 ? 16 : 8;
  layout.chanNum = (img.format == IMG_FMT_B8G8R8 || img.format == IMG_FMT_R8G8B8) ? 3 : 1;
  layout.bitsPerPixel = layout.pixelSize * layout.chanNum;
  layout.bytesPerLine = ((static_cast<int64_t>(layout.bitsPerPixel) * img.width + 31) / 32) * 4;
  layout.dataSize = layout.bytesPerLine * img.height;
  layout.offBits = layout.gray16 ? kFileHeaderSize + kInfoHeaderSize + kMasksSize
                                 : kFileHeaderSize + kInfoHeaderSize + kPaletteSize;
  layout.fileSize = layout.offBits + layout.dataSize;
  return layout;
}

// The file size and the image size are 32-bit fields of the format: a
// larger file would carry sizes that wrapped. False after one error line.
bool fitsBmpSizeFields(const char* path, const VImage& img) {
  const int64_t fileSize = bmpLayout(img).fileSize;
  if (fileSize <= static_cast<int64_t>(UINT32_MAX)) return true;
  HUX_LOG(HUX_PRIO_ERROR, "bmp %s refused! img %s needs %lld bytes, the format holds %lld", path,
          describeImg(img).c_str(), static_cast<long long>(fileSize),
          static_cast<long long>(UINT32_MAX));
  return false;
}

}  // namespace

int writeBmp(const char* path, const VImage& img) {
  if (!fitsBmpSizeFields(path, img)) return HUX_ERR_UNSUPPORTED;
  ImageFileWriter file(path);
  if (!file.isOpen()) {
    HUX_LOG(HUX_PRIO_ERROR, "fopen %s failed! error %s", path, strerror(file.error()));
    return HUX_ERR_FILE;
  }
  const BmpLayout layout = bmpLayout(img);
  const bool gray16 = layout.gray16;
  const int64_t bytesPerLine = layout.bytesPerLine;
  const int64_t dataSize = layout.dataSize;
  const uint32_t offBits = layout.offBits;
  const uint32_t fileSize = static_cast<uint32_t>(layout.fileSize);
  HUX_LOG(HUX_PRIO_VERBOSE,
          "img %s pixelSize %d chanNum %d bitsPerPixel %d bytesPerLine %d dataSize %d "
          "dumpPath %s",
          describeImg(img).c_str(), layout.pixelSize, layout.chanNum, layout.bitsPerPixel,
          static_cast<int>(bytesPerLine), static_cast<int>(dataSize), path);

  uint8_t header[kMaxHeaderSize] = {};
  put16(header + 0, 0x4D42);  // "BM"
  put32(header + 2, fileSize);
  put32(header + 10, offBits);
  HUX_LOG(HUX_PRIO_VERBOSE, "bfHeader: sizeof(bfHeader) %ld flag %x size %d offBits %d",
          static_cast<long>(kFileHeaderSize), 0x4D42u, static_cast<int>(fileSize),
          static_cast<int>(offBits));

  uint8_t* info = header + kFileHeaderSize;
  put32(info + 0, kInfoHeaderSize);
  put32(info + 4, static_cast<uint32_t>(img.width));
  put32(info + 8, static_cast<uint32_t>(img.height));  // positive: rows bottom-up
  put16(info + 12, 1);
  put16(info + 14, static_cast<uint32_t>(layout.bitsPerPixel));
  put32(info + 16, gray16 ? 3 : 0);  // bit fields for 16-bit gray, else uncompressed
  put32(info + 20, static_cast<uint32_t>(dataSize));
  HUX_LOG(HUX_PRIO_VERBOSE,
          "biHeader: sizeof(biHeader) %ld size %d width %d height %d planes %d bitCount %d",
          static_cast<long>(kInfoHeaderSize), kInfoHeaderSize, img.width, img.height, 1,
          layout.bitsPerPixel);

  uint8_t* table = info + kInfoHeaderSize;
  if (gray16) {
    put32(table + 0, 0xF800);
    put32(table + 4, 0x07E0);
    put32(table + 8, 0x001F);
    put32(table + 12, 0);
  } else {
    for (int i = 0; i < 256; ++i) {
      table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
    }
  }
  file.append(header, offBits);

  // Bottom-up rows of bytesPerLine bytes. A row never reads beyond its own
  // bytes: where the stride is shorter than the file row, the rest is zero.
  const int64_t rowBytes = readableRowBytes(img.stride[0], bytesPerLine);
  const size_t padding = bytesPerLine > rowBytes ? static_cast<size_t>(bytesPerLine - rowBytes) : 0;
  const uint8_t* base = static_cast<const uint8_t*>(img.data[0]);
  for (int64_t r = static_cast<int64_t>(img.height) - 1; r >= 0; --r) {
    file.append(base + r * img.stride[0], static_cast<size_t>(rowBytes));
    file.appendZeros(padding);
  }
  if (!file.finish()) {
    HUX_LOG(HUX_PRIO_ERROR, "write %s failed! wrote %lld of %lld bytes %s", path,
            static_cast<long long>(file.written()), static_cast<long long>(file.queued()),
            strerror(file.error() != 0 ? file.error() : EIO));
    return HUX_ERR_FILE;
  }
  return HUX_OK;
}

int saveBmp(const char* path, const VImage& img) {
  switch (img.format) {
    case IMG_FMT_B8G8R8:
    case IMG_FMT_GRAY:
    case IMG_FMT_GRAY_U16:
      return writeBmp(path, img);
    case IMG_FMT_R8G8B8: {
      // Refused before a copy of the whole image is made for nothing.
      if (!fitsBmpSizeFields(path, img)) return HUX_ERR_UNSUPPORTED;
      ScopedImage copy(nullptr, img.width, img.height, IMG_FMT_B8G8R8);
      if (!copy.allocated()) return writeBmp(path, img);
      VImage bgr = copy.image();
      swapRedBlue(img, bgr);
      return writeBmp(path, bgr);
    }
    default:
      HUX_LOG(HUX_PRIO_WARN, "Unsuported format %d", img.format);
      return HUX_ERR_UNSUPPORTED;
  }
}

}  // namespace internal
}  // namespace hux
