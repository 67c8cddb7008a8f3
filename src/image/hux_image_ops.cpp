// SPDX-License-Identifier: Apache-2.0
// Format names, image creation and release.
#include "image/hux_image_ops.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "image/hux_image_check.h"
#include "image/hux_image_formats.h"

namespace hux {
namespace internal {

namespace {

// The planes of a new image, in 64 bits so that no size can wrap.
struct PlaneLayout {
  int count = 0;  // 0: the format has no layout
  int64_t stride[4] = {0, 0, 0, 0};
  int64_t rows[4] = {0, 0, 0, 0};
};

// Halves and quarters round up, so leftover rows still get a plane row: for h = 5, kHalf gives (5
// + 1) >> 1 = 3 and kQuarter gives (5 + 3) >> 2 = 2.
int64_t planeRowCount(PlaneRows rows, int64_t h) {
  switch (rows) {
    case PlaneRows::kHalf:
      return (h + 1) >> 1;
    case PlaneRows::kQuarter:
      return (h + 3) >> 2;
    case PlaneRows::kAll:
      break;
  }
  return h;
}

// Rounds a row length up to a multiple of 8.
int64_t alignStride(int64_t v) { return (v % 8 == 0) ? v : ((v + 8) & ~int64_t{7}); }

// Each plane's aligned stride and its rows, from the format table.
PlaneLayout layoutOf(const ImageFormatInfo& format, int64_t w, int64_t h) {
  PlaneLayout layout;
  layout.count = format.planes;
  for (int i = 0; i < layout.count; ++i) {
    // The row length depends only on the width, so all planes of an image get the same stride. A
    // row of 9 bytes becomes (9 + 8) & ~7 = 16, while one of 16 bytes stays 16.
    layout.stride[i] = alignStride(format.rowBytes(w));
    layout.rows[i] = planeRowCount(format.rows[i], h);
  }
  return layout;
}

// A logged number that may not fit an int.
int clampToInt(int64_t v) {
  // Clamping keeps the sign and signals "too large" where a plain cast could log a misleading
  // small or negative number.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

std::string formatName(int format) { return imageFormat(format).name; }

std::string describeImg(const VImage& img) {
  char text[128];
  snprintf(text, sizeof(text), "wid %4d hei %4d str %4d data %p %p fmt %s", img.width,
           img.height, img.stride[0], img.data[0], img.data[1], imageFormat(img.format).name);
  return text;
}

int createImg(MemAlloctor* memAlloctor, int width, int height, int format, VImage& img) {
  // Clearing first means each early return below leaves a cleared descriptor. A buffer that `img`
  // already holds is not freed here, so the caller must release it beforehand.
  img = VImage{};
  // The layout is computed before the size is checked, because both refusal messages depend on it;
  // 64-bit arithmetic keeps that harmless for extreme sizes.
  const PlaneLayout layout = layoutOf(imageFormat(format), width, height);
  if (layout.count == 0) {
    HUX_LOG(HUX_PRIO_ERROR,
            "unsupported format! format 0x%x width %d height %d planeNum %d stride %d "
            "scanline %d",
            format, width, height, 0, 0, 0);
    return HUX_ERR_UNSUPPORTED;
  }
  // Zero and negative sizes, and buffers beyond the 32-bit size, are refused
  // like a zero-sized plane: the planes could not be described or not be
  // allocated.
  Refusal why;
  int64_t size = 0;
  bool fits = checkSize(width, height, true, why);
  for (int i = 0; fits && i < layout.count; ++i) {
    int64_t planeSize = 0;
    // Comparing with the room left, INT32_MAX - size, avoids adding first and passing the limit.
    // The product is tested before planeSize is used, and the first failure ends the loop.
    fits = checkedProduct(layout.stride[i], layout.rows[i], planeSize) &&
           planeSize <= INT32_MAX - size;
    size += fits ? planeSize : 0;
  }
  if (!fits) {
    // The stride may exceed an int here: a 2147483647-byte row is rounded up to 2147483648, which
    // is logged as INT_MAX.
    HUX_LOG(HUX_PRIO_ERROR,
            "unsupported format! format 0x%x width %d height %d planeNum %d stride %d "
            "scanline %d",
            format, width, height, layout.count, clampToInt(layout.stride[0]), height);
    return HUX_ERR_UNSUPPORTED;
  }
  // Neither cast loses anything, since the total is at most INT32_MAX and one stride is no larger
  // than its plane.
  const int dataSize = static_cast<int>(size);
  const int stride0 = static_cast<int>(layout.stride[0]);
  HUX_LOG(HUX_PRIO_VERBOSE,
          "createImg memAlloctor %p width %d height %d format 0x%x stride %d scanline %d "
          "planeNum %d dataSize %d",
          static_cast<void*>(memAlloctor), width, height, format, stride0, height, layout.count,
          dataSize);
  void* buffer = (memAlloctor != nullptr) ? memAlloctor->malloc(static_cast<long>(dataSize))
                                          : ::malloc(static_cast<size_t>(dataSize));
  if (buffer == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "malloc memory failed! memAlloctor %p dataSize %d",
            static_cast<void*>(memAlloctor), dataSize);
    return HUX_ERR_NO_MEMORY;
  }
  HUX_LOG(HUX_PRIO_VERBOSE,
          "createImg memAlloctor %p width %d height %d format 0x%x stride %d scanline %d "
          "planeNum %d dataSize %d data %p",
          static_cast<void*>(memAlloctor), width, height, format, stride0, height, layout.count,
          dataSize, buffer);
  // The descriptor is filled only once the buffer exists, so a failed allocation cannot leave a
  // size without memory.
  img.format = format;
  img.width = width;
  img.height = height;
  uint8_t* plane = static_cast<uint8_t*>(buffer);
  for (int i = 0; i < layout.count; ++i) {
    img.data[i] = plane;
    img.stride[i] = static_cast<int32_t>(layout.stride[i]);
    // The next plane starts right after the full stride times rows of this one: with stride 16 and
    // 4 rows, data[1] lies 64 bytes after data[0].
    plane += layout.stride[i] * layout.rows[i];
  }
  return HUX_OK;
}

int deleteImg(MemAlloctor* memAlloctor, VImage& img) {
  // Only data[0] decides whether there is memory to release. The log and the free both read the
  // descriptor, so they must come before it is cleared.
  if (img.data[0] != nullptr) {
    HUX_LOG(HUX_PRIO_VERBOSE, "deleteImg memAlloctor %p img %s", static_cast<void*>(memAlloctor),
            describeImg(img).c_str());
    if (memAlloctor != nullptr) {
      memAlloctor->free(img.data[0]);
    } else {
      ::free(img.data[0]);
    }
  }
  // With data[0] null again, a second call on the same descriptor frees nothing.
  img = VImage{};
  return HUX_OK;
}

ScopedImage::ScopedImage(MemAlloctor* memAlloctor, int width, int height, int format)
    : mMemAlloctor(memAlloctor), mImg{} {
  // The result code is dropped; a failure shows through allocated(), because createImg leaves mImg
  // cleared.
  createImg(memAlloctor, width, height, format, mImg);
}

// The allocator is kept as a plain pointer and used again here, so it must outlive this object.
ScopedImage::~ScopedImage() {
  if (mImg.data[0] != nullptr) deleteImg(mMemAlloctor, mImg);
}

}  // namespace internal
}  // namespace hux
