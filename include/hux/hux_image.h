// SPDX-License-Identifier: Apache-2.0
// Image descriptors, points and format codes.
//
// Algorithms hand images to the library as plain descriptors: a format code,
// the size in pixels, up to four plane addresses and the byte stride of each
// plane. The library never owns the pixels of an image a caller passes in;
// whoever allocated `data` frees it. Descriptors are plain records, copied
// freely; copies share the pixels. Debugger::dumpImage and
// Debugger::addWatermark (hux_debug.h) take these descriptors.
#ifndef HUX_IMAGE_H
#define HUX_IMAGE_H

#include <cstdint>

#include "hux/hux_export.h"

namespace hux {

// Format codes of VImage::format. Channel order within a pixel follows the
// name (B8G8R8: blue, green, red). Codes not listed here are "UNKNOWN".
enum ImageFormat : int32_t {
  IMG_FMT_B8G8R8 = 0x1,
  IMG_FMT_R8G8B8 = 0x2,
  IMG_FMT_B8G8R8A8 = 0x4,
  IMG_FMT_A8R8G8B8 = 0x6,
  IMG_FMT_R8G8B8A8 = 0x7,
  IMG_FMT_I420 = 0x8,
  IMG_FMT_GRAY = 0x9,
  IMG_FMT_NV12 = 0x11,
  IMG_FMT_NV21 = 0x12,
  IMG_FMT_YUV = 0x13,  // no fixed layout: cannot be created or dumped
  IMG_FMT_YV12 = 0x14,
  IMG_FMT_GRAY_S32 = 0x15,
  IMG_FMT_GRAY_S16 = 0x16,
  IMG_FMT_GRAY_U32 = 0x17,
  IMG_FMT_GRAY_U16 = 0x18,
  IMG_FMT_GRAY_FLOAT = 0x19,
  IMG_FMT_B8G8R8_P = 0x1000,  // _P: one plane per channel
  IMG_FMT_R8G8B8_P = 0x1001,
  IMG_FMT_R16G16B16_P = 0x1002,
  IMG_FMT_R12G12B12P_P = 0x1003,  // two 12-bit samples packed in 3 bytes
  IMG_FMT_R16G16B16 = 0x1004,
  IMG_FMT_YUV_422_SP = 0x1100,
  IMG_FMT_YVU_422_SP = 0x1101,
  IMG_FMT_YUYV_422 = 0x1102,
  IMG_FMT_YVYU_422 = 0x1103,
  IMG_FMT_P010 = 0x2001,
  IMG_FMT_P016 = 0x2002,
  IMG_FMT_UBWC = 0x2003,              // no fixed layout
  IMG_FMT_RAW_UNPACKED14C4 = 0x4003,  // no fixed layout
};

// An image described by the caller. `height` counts the rows of the first
// plane. Planes the format does not have are null with stride 0. `stride[i]`
// is the number of bytes from one row of plane i to the next.
struct HUX_EXPORT VImage {
  int32_t format;
  int32_t width;
  int32_t height;
  void* data[4];
  int32_t stride[4];
};

// The same descriptor with one leading field of the caller's own (a frame
// number, a buffer id, ...); the library never reads `tag`. Dumping one
// copies the other fields into a VImage: samples are not converted.
struct HUX_EXPORT VImageF {
  int32_t tag;
  int32_t format;
  int32_t width;
  int32_t height;
  void* data[4];
  int32_t stride[4];
};

// A pixel position: column `x`, row `y`. Passed by value.
struct HUX_EXPORT VPoint {
  int32_t x;
  int32_t y;
};

}  // namespace hux

#endif  // HUX_IMAGE_H
