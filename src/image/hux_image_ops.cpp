// SPDX-License-Identifier: Apache-2.0
// Format names, image creation and release.
#include "image/hux_image_ops.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "hux/hux_debug.h"
#include "hux/hux_memory.h"

namespace hux {
namespace internal {

namespace {

struct FormatName {
  int format;
  const char* name;
};

constexpr FormatName kFormatNames[] = {
    {IMG_FMT_B8G8R8, "B8G8R8"},
    {IMG_FMT_R8G8B8, "R8G8B8"},
    {IMG_FMT_B8G8R8A8, "B8G8R8A8"},
    {IMG_FMT_A8R8G8B8, "A8R8G8B8"},
    {IMG_FMT_R8G8B8A8, "R8G8B8A8"},
    {IMG_FMT_I420, "I420"},
    {IMG_FMT_GRAY, "Gray"},
    {IMG_FMT_NV12, "NV12"},
    {IMG_FMT_NV21, "NV21"},
    {IMG_FMT_YUV, "YUV"},
    {IMG_FMT_YV12, "YV12"},
    {IMG_FMT_GRAY_S32, "GrayS32"},
    {IMG_FMT_GRAY_S16, "GrayS16"},
    {IMG_FMT_GRAY_U32, "GrayU32"},
    {IMG_FMT_GRAY_U16, "GrayU16"},
    {IMG_FMT_GRAY_FLOAT, "GrayFLOAT"},
    {IMG_FMT_B8G8R8_P, "B8G8R8_P"},
    {IMG_FMT_R8G8B8_P, "R8G8B8_P"},
    {IMG_FMT_R16G16B16_P, "R16G16B16_P"},
    {IMG_FMT_R12G12B12P_P, "R12G12B12P_P"},
    {IMG_FMT_R16G16B16, "R16G16B16"},
    {IMG_FMT_YUV_422_SP, "YUV_422_SP"},
    {IMG_FMT_YVU_422_SP, "YVU_422_SP"},
    {IMG_FMT_YUYV_422, "YUYV_422"},
    {IMG_FMT_YVYU_422, "YVYU_422"},
    {IMG_FMT_P010, "P010"},
    {IMG_FMT_P016, "P016"},
    {IMG_FMT_UBWC, "UBWC"},
    {IMG_FMT_RAW_UNPACKED14C4, "RawUnpacked14C4"},
};

const char* lookUpName(int format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return entry.name;
  }
  return "UNKNOWN";
}

// The planes of a new image, in 64 bits so that no size can wrap.
struct PlaneLayout {
  int count = 0;  // 0: the format has no layout
  int64_t stride[4] = {0, 0, 0, 0};
  int64_t rows[4] = {0, 0, 0, 0};
};

// Each plane's row length before alignment, and its rows.
PlaneLayout layoutOf(int format, int64_t w, int64_t h) {
  const int64_t quarter = (h + 3) >> 2;
  const int64_t half = (h + 1) >> 1;
  PlaneLayout layout;
  auto set = [&layout](int count, int64_t stride, std::initializer_list<int64_t> rows) {
    layout.count = count;
    int i = 0;
    for (int64_t r : rows) {
      layout.stride[i] = stride;
      layout.rows[i] = r;
      ++i;
    }
  };
  switch (format) {
    case IMG_FMT_B8G8R8:
    case IMG_FMT_R8G8B8:
      set(1, 3 * w, {h});
      break;
    case IMG_FMT_B8G8R8A8:
    case IMG_FMT_A8R8G8B8:
    case IMG_FMT_R8G8B8A8:
    case IMG_FMT_GRAY_S32:
    case IMG_FMT_GRAY_U32:
    case IMG_FMT_GRAY_FLOAT:
      set(1, 4 * w, {h});
      break;
    case IMG_FMT_I420:
    case IMG_FMT_YV12:
      set(3, w, {h, quarter, quarter});
      break;
    case IMG_FMT_GRAY:
      set(1, w, {h});
      break;
    case IMG_FMT_NV12:
    case IMG_FMT_NV21:
      set(2, w, {h, half});
      break;
    case IMG_FMT_GRAY_S16:
    case IMG_FMT_GRAY_U16:
    case IMG_FMT_YUYV_422:
    case IMG_FMT_YVYU_422:
      set(1, 2 * w, {h});
      break;
    case IMG_FMT_B8G8R8_P:
    case IMG_FMT_R8G8B8_P:
      set(3, w, {h, h, h});
      break;
    case IMG_FMT_R16G16B16_P:
      set(3, 2 * w, {h, h, h});
      break;
    case IMG_FMT_R12G12B12P_P:
      set(3, (3 * w) / 2, {h, h, h});
      break;
    case IMG_FMT_R16G16B16:
      set(1, 6 * w, {h});
      break;
    case IMG_FMT_YUV_422_SP:
    case IMG_FMT_YVU_422_SP:
      set(2, w, {h, h});
      break;
    case IMG_FMT_P010:
    case IMG_FMT_P016:
      set(2, 2 * w, {h, half});
      break;
    default:
      break;  // YUV, UBWC, RawUnpacked14C4 and unknown codes
  }
  return layout;
}

// Rounds a row length up to a multiple of 8.
int64_t alignStride(int64_t v) { return (v % 8 == 0) ? v : ((v + 8) & ~int64_t{7}); }

// A logged number that may not fit an int.
int clampToInt(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

std::string formatName(int format) { return lookUpName(format); }

std::string describeImg(const VImage& img) {
  char text[128];
  snprintf(text, sizeof(text), "wid %4d hei %4d str %4d data %p %p fmt %s", img.width,
           img.height, img.stride[0], img.data[0], img.data[1], lookUpName(img.format));
  return text;
}

int createImg(MemAlloctor* memAlloctor, int width, int height, int format, VImage& img) {
  img = VImage{};
  PlaneLayout layout = layoutOf(format, width, height);
  if (layout.count == 0) {
    HUX_LOG(HUX_PRIO_ERROR,
            "unsupported format! format 0x%x width %d height %d planeNum %d stride %d "
            "scanline %d",
            format, width, height, 0, 0, 0);
    return HUX_ERR_UNSUPPORTED;
  }
  int64_t size = 0;
  for (int i = 0; i < layout.count; ++i) {
    layout.stride[i] = alignStride(layout.stride[i]);
    size += layout.stride[i] * layout.rows[i];
  }
  // Negative sizes and buffers beyond the 32-bit size are refused like a
  // zero-sized plane: the planes could not be described or not be allocated.
  if (layout.stride[0] <= 0 || height <= 0 || size > INT32_MAX) {
    HUX_LOG(HUX_PRIO_ERROR,
            "unsupported format! format 0x%x width %d height %d planeNum %d stride %d "
            "scanline %d",
            format, width, height, layout.count, clampToInt(layout.stride[0]), height);
    return HUX_ERR_UNSUPPORTED;
  }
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
  img.format = format;
  img.width = width;
  img.height = height;
  uint8_t* plane = static_cast<uint8_t*>(buffer);
  for (int i = 0; i < layout.count; ++i) {
    img.data[i] = plane;
    img.stride[i] = static_cast<int32_t>(layout.stride[i]);
    plane += layout.stride[i] * layout.rows[i];
  }
  return HUX_OK;
}

int deleteImg(MemAlloctor* memAlloctor, VImage& img) {
  if (img.data[0] != nullptr) {
    HUX_LOG(HUX_PRIO_VERBOSE, "deleteImg memAlloctor %p img %s", static_cast<void*>(memAlloctor),
            describeImg(img).c_str());
    if (memAlloctor != nullptr) {
      memAlloctor->free(img.data[0]);
    } else {
      ::free(img.data[0]);
    }
  }
  img = VImage{};
  return HUX_OK;
}

ScopedImage::ScopedImage(MemAlloctor* memAlloctor, int width, int height, int format)
    : mMemAlloctor(memAlloctor), mImg{} {
  createImg(memAlloctor, width, height, format, mImg);
}

ScopedImage::~ScopedImage() {
  if (mImg.data[0] != nullptr) deleteImg(mMemAlloctor, mImg);
}

}  // namespace internal
}  // namespace hux
