// SPDX-License-Identifier: Apache-2.0
// The image format table.
#include "image/hux_image_formats.h"

#include "hux/hux_image.h"

namespace hux {
namespace internal {

namespace {

constexpr PlaneRows kAll = PlaneRows::kAll;
constexpr PlaneRows kHalf = PlaneRows::kHalf;
constexpr PlaneRows kQuarter = PlaneRows::kQuarter;
constexpr DumpAction kPlanes = DumpAction::kPlanes;
constexpr DumpAction kBmp = DumpAction::kBmp;
constexpr DumpAction kRefused = DumpAction::kBmpRefused;
constexpr DumpAction kSkip = DumpAction::kSkip;
constexpr DumpAction kUnsupported = DumpAction::kUnsupported;
constexpr RawLayout kNone = RawLayout::kNone;
constexpr RawLayout kPacked = RawLayout::kPacked;
constexpr RawLayout kQuarterChroma = RawLayout::kPlanarQuarter;
constexpr RawLayout kHalfChroma = RawLayout::kSemiPlanarHalf;
constexpr RawLayout kFullChroma = RawLayout::kSemiPlanarFull;
constexpr RawLayout kWideChroma = RawLayout::kSemiPlanarWide;

// Entries by what a dump does with the format.
constexpr ImageFormatInfo entry(int32_t code, const char* name, uint8_t planes, uint8_t numerator,
                                uint8_t denominator, PlaneRows rows1, PlaneRows rows2,
                                const char* rawExtension, const char* bmpExtension,
                                DumpAction rawAction, DumpAction bmpAction, RawLayout layout,
                                uint8_t bmpBits, uint8_t bmpChannels, bool swap) {
  return ImageFormatInfo{code,         name,         planes,    numerator,  denominator,
                         {kAll, rows1, rows2},       rawExtension, bmpExtension,
                         rawAction,    bmpAction,    layout,    bmpBits,    bmpChannels, swap};
}
// Raw planes whatever `raw` says, by `layout`.
constexpr ImageFormatInfo planes(int32_t code, const char* name, uint8_t count, uint8_t numerator,
                                 PlaneRows rows1, PlaneRows rows2, const char* extension,
                                 RawLayout layout) {
  return entry(code, name, count, numerator, 1, rows1, rows2, extension, extension, kPlanes,
               kPlanes, layout, 0, 0, false);
}
// Offered to the BMP writer, which refuses it.
constexpr ImageFormatInfo refused(int32_t code, const char* name, uint8_t count,
                                  uint8_t numerator, uint8_t denominator = 1) {
  return entry(code, name, count, numerator, denominator, kAll, kAll, "img", "img", kRefused,
               kRefused, kNone, 0, 0, false);
}
// Nothing to write: silently (`action` kSkip) or with an error line.
constexpr ImageFormatInfo nothing(int32_t code, const char* name, DumpAction action) {
  return entry(code, name, 0, 1, 1, kAll, kAll, "img", "img", action, action, kNone, 0, 0, false);
}

// clang-format off
constexpr ImageFormatInfo kFormats[] = {
  // A BMP file, or with `raw` the packed bytes of the one plane.
  entry(IMG_FMT_B8G8R8, "B8G8R8", 1, 3, 1, kAll, kAll, "bgr", "bmp", kPlanes, kBmp, kPacked, 8, 3, false),
  entry(IMG_FMT_R8G8B8, "R8G8B8", 1, 3, 1, kAll, kAll, "rgb", "bmp", kPlanes, kBmp, kPacked, 8, 3, true),
  entry(IMG_FMT_GRAY, "Gray", 1, 1, 1, kAll, kAll, "gray", "bmp", kPlanes, kBmp, kPacked, 8, 1, false),
  // A BMP file with bit fields whatever `raw` says.
  entry(IMG_FMT_GRAY_U16, "GrayU16", 1, 2, 1, kAll, kAll, "img", "img", kBmp, kBmp, kNone, 16, 1, false),
  // Raw planes: count, row bytes = w x numerator, rows of planes 1 and 2.
  planes(IMG_FMT_I420, "I420", 3, 1, kQuarter, kQuarter, "img", kQuarterChroma),
  planes(IMG_FMT_YV12, "YV12", 3, 1, kQuarter, kQuarter, "img", kQuarterChroma),
  planes(IMG_FMT_NV12, "NV12", 2, 1, kHalf, kAll, "nv12", kHalfChroma),
  planes(IMG_FMT_NV21, "NV21", 2, 1, kHalf, kAll, "nv21", kHalfChroma),
  planes(IMG_FMT_YUV_422_SP, "YUV_422_SP", 2, 1, kAll, kAll, "img", kFullChroma),
  planes(IMG_FMT_YVU_422_SP, "YVU_422_SP", 2, 1, kAll, kAll, "img", kFullChroma),
  planes(IMG_FMT_YUYV_422, "YUYV_422", 1, 2, kAll, kAll, "img", kPacked),
  planes(IMG_FMT_YVYU_422, "YVYU_422", 1, 2, kAll, kAll, "img", kPacked),
  planes(IMG_FMT_P010, "P010", 2, 2, kHalf, kAll, "img", kWideChroma),
  planes(IMG_FMT_P016, "P016", 2, 2, kHalf, kAll, "img", kWideChroma),
  // Refused by the BMP writer: count, row bytes = w x numerator / denominator.
  refused(IMG_FMT_B8G8R8A8, "B8G8R8A8", 1, 4),
  refused(IMG_FMT_A8R8G8B8, "A8R8G8B8", 1, 4),
  refused(IMG_FMT_R8G8B8A8, "R8G8B8A8", 1, 4),
  refused(IMG_FMT_GRAY_S32, "GrayS32", 1, 4),
  refused(IMG_FMT_GRAY_S16, "GrayS16", 1, 2),
  refused(IMG_FMT_GRAY_U32, "GrayU32", 1, 4),
  refused(IMG_FMT_GRAY_FLOAT, "GrayFLOAT", 1, 4),
  refused(IMG_FMT_B8G8R8_P, "B8G8R8_P", 3, 1),
  refused(IMG_FMT_R8G8B8_P, "R8G8B8_P", 3, 1),
  refused(IMG_FMT_R16G16B16_P, "R16G16B16_P", 3, 2),
  refused(IMG_FMT_R12G12B12P_P, "R12G12B12P_P", 3, 3, 2),
  refused(IMG_FMT_R16G16B16, "R16G16B16", 1, 6),
  // No layout: nothing is created or written.
  nothing(IMG_FMT_YUV, "YUV", kSkip),
  nothing(IMG_FMT_UBWC, "UBWC", kSkip),
  nothing(IMG_FMT_RAW_UNPACKED14C4, "RawUnpacked14C4", kUnsupported),
};
// clang-format on

constexpr ImageFormatInfo kUnknown = nothing(0, "UNKNOWN", kUnsupported);


// The BMP writer takes exactly the formats whose BMP pixels are described.
constexpr bool bmpEntriesAreComplete() {
  for (const ImageFormatInfo& f : kFormats) {
    const bool toBmp = f.rawAction == DumpAction::kBmp || f.bmpAction == DumpAction::kBmp;
    if (toBmp != (f.bmpBitsPerChannel != 0 && f.bmpChannels != 0)) return false;
    if ((f.rawAction == DumpAction::kPlanes) != (f.rawLayout != RawLayout::kNone)) return false;
  }
  return true;
}
static_assert(bmpEntriesAreComplete(), "BMP and raw entries must match their actions");

}  // namespace

const ImageFormatInfo& imageFormat(int code) {
  for (const ImageFormatInfo& entry : kFormats) {
    if (entry.code == code) return entry;
  }
  return kUnknown;
}

}  // namespace internal
}  // namespace hux
