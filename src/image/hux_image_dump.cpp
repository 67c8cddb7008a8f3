// SPDX-License-Identifier: Apache-2.0
// Image dumps: the raw bytes of an image's planes, or its BMP file. What a
// format's dump is comes from the format table; every dump is checked
// before a byte is read and written through one file sink, under a
// temporary name that replaces the dump file only when complete.
#include <cstdint>

#include "hux/hux_debug.h"
#include "image/bmp_image.h"
#include "image/hux_image_check.h"
#include "image/hux_image_formats.h"
#include "image/hux_image_ops.h"
#include "utils/hux_file_io.h"

namespace hux {
namespace internal {

namespace {

// The pieces of a raw dump, in file order.
struct RawPlan {
  PlaneSpan runs[3];
  int planes[3];
  int count = 0;
  int64_t bytes = 0;  // of the runs that are written

  void add(int plane, const PlaneSpan& run) {
    planes[count] = plane;
    runs[count++] = run;
  }
};

// A run the layout writes but the descriptor lacks (no address, or no
// bytes) is left out with the check line that a write of it through
// FileOps::write gives, and the dump goes on.
bool runIsWritten(const std::string& filepath, const PlaneSpan& run) {
  if (run.rows <= 0) return false;  // the layout asks for no rows here
  const void* buff = run.data;
  const int64_t buffsize = run.bytes();
  HUX_CHECK(!filepath.empty() && buff != NULL && buffsize > 0, false);
  return true;
}

// Lays out the raw dump of `img` by `layout`; false with `why` set when
// the descriptor cannot be true. Rows of plane 0 must fit in its stride
// (and those of plane 1 where the layout reads its stride); a layout that
// counts bytes from a plane's start needs a positive stride (top-down
// rows), while rows copied one by one may run bottom-up.
bool planRaw(const VImage& img, const ImageFormatInfo& format, RawPlan& plan, Refusal& why) {
  if (!checkSize(img.width, img.height, true, why)) return false;
  const int64_t h = img.height;
  const int64_t row = format.rowBytes(img.width);
  const int64_t s0 = img.stride[0];
  const int64_t s1 = img.stride[1];
  if (!checkSpan(rowsOf(img, 0, row, h), 0, why)) return false;
  const bool rowByRow = format.rawLayout == RawLayout::kSemiPlanarHalf && s0 != img.width;
  if (!rowByRow && s0 < 0) {
    return why.set("plane 0 stride %lld is negative", static_cast<long long>(s0));
  }
  const int64_t size0 = s0 * h;  // below 2^62: two 32-bit fields
  switch (format.rawLayout) {
    case RawLayout::kPacked:
      plan.add(0, blockOf(img, 0, size0));
      break;
    case RawLayout::kPlanarQuarter:
      plan.add(0, blockOf(img, 0, size0));
      plan.add(1, blockOf(img, 1, size0 / 4));
      plan.add(2, blockOf(img, 2, size0 / 4));
      break;
    case RawLayout::kSemiPlanarHalf:
      if (rowByRow) {
        // Padded rows: the width's bytes of every luma row and of the first
        // height / 2 chroma rows, both planes stepping by stride[0].
        plan.add(0, PlaneSpan{img.data[0], img.width, h, s0});
        plan.add(1, PlaneSpan{img.data[1], img.width, h / 2, s0});
      } else {
        plan.add(0, blockOf(img, 0, size0));
        plan.add(1, blockOf(img, 1, size0 / 2));
      }
      break;
    case RawLayout::kSemiPlanarFull:
      plan.add(0, blockOf(img, 0, size0));
      plan.add(1, blockOf(img, 1, size0));
      break;
    case RawLayout::kSemiPlanarWide:
      if (!checkSpan(rowsOf(img, 1, row, h), 1, why)) return false;
      if (s1 < 0) return why.set("plane 1 stride %lld is negative", static_cast<long long>(s1));
      plan.add(0, blockOf(img, 0, size0));
      plan.add(1, blockOf(img, 1, s1 * h / 2));
      break;
    case RawLayout::kNone:
      break;
  }
  for (int i = 0; i < plan.count; ++i) {
    const PlaneSpan& run = plan.runs[i];
    if (run.data == nullptr) continue;  // left out, see runIsWritten
    if (!checkSpan(run, plan.planes[i], why)) return false;
    plan.bytes += run.bytes() > 0 ? run.bytes() : 0;
  }
  return true;
}

int dumpPlanes(const VImage& img, const ImageFormatInfo& format, const std::string& path) {
  RawPlan plan;
  Refusal why;
  if (!planRaw(img, format, plan, why)) {
    logRefusal("dump", path.c_str(), img, why);
    return HUX_ERR_UNSUPPORTED;
  }
  bool written[3] = {false, false, false};
  bool any = false;
  for (int i = 0; i < plan.count; ++i) {
    written[i] = runIsWritten(path, plan.runs[i]);
    any = any || written[i];
  }
  if (!any) return HUX_OK;  // nothing to write: no file

  FileSink file(path.c_str(), WriteMode::kReplace, plan.bytes);
  if (!file.isOpen()) {
    file.logOpenFailure();
    return HUX_OK;
  }
  for (int i = 0; i < plan.count; ++i) {
    if (!written[i]) continue;
    const PlaneSpan& run = plan.runs[i];
    const uint8_t* row = static_cast<const uint8_t*>(run.data);
    for (int64_t r = 0; r < run.rows && !file.failed(); ++r, row += run.step) {
      file.append(row, static_cast<size_t>(run.rowBytes));
    }
  }
  file.finish();  // a failure writes its line; the dump file stays as it was
  return HUX_OK;
}

}  // namespace

int dumpImg(const VImage& img, const std::string& filePath, bool raw) {
  HUX_CHECK(img.data[0] && !filePath.empty(), HUX_ERR_CHECK);
  HUX_LOG(HUX_PRIO_VERBOSE, "dumpPath %s img %s", filePath.c_str(), describeImg(img).c_str());
  const ImageFormatInfo& format = imageFormat(img.format);
  switch (format.dumpAction(raw)) {
    case DumpAction::kPlanes:
      return dumpPlanes(img, format, filePath);
    case DumpAction::kBmp:
    case DumpAction::kBmpRefused: {
      // A refused format counts as handled; a refused descriptor does not.
      const int result = saveBmp(filePath.c_str(), img);
      const bool descriptorRefused =
          result == HUX_ERR_UNSUPPORTED && format.dumpAction(raw) == DumpAction::kBmp;
      return descriptorRefused ? HUX_ERR_UNSUPPORTED : HUX_OK;
    }
    case DumpAction::kSkip:
      return HUX_OK;  // no fixed layout to write; not an error
    case DumpAction::kUnsupported:
      break;
  }
  HUX_LOG(HUX_PRIO_ERROR, "Unsupported image format 0x%x", img.format);
  return HUX_ERR_UNSUPPORTED;
}

}  // namespace internal
}  // namespace hux
