// SPDX-License-Identifier: Apache-2.0
// Plane dumps: the raw bytes of an image's planes, or its BMP file.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "image/bmp_image.h"
#include "image/hux_image_ops.h"
#include "image/hux_image_file_writer.h"

namespace hux {
namespace internal {

namespace {

// One plane's part of a raw dump: `rows` pieces of `rowBytes` bytes, each
// `step` bytes after the previous one. A contiguous piece is one row.
struct PlaneRun {
  const void* data;
  int64_t rowBytes;
  int64_t rows;
  int64_t step;

  bool writable() const { return data != nullptr && rowBytes > 0 && rows > 0; }
};

PlaneRun contiguous(const void* data, int64_t size) { return PlaneRun{data, size, 1, 0}; }

// Writes the runs in order through one open file: the same bytes as one
// FileOps::write per piece (the first truncating, the others appending),
// without opening the file once per row. A run without data or bytes is
// refused by FileOps::write's own check, once per run, and the dump goes on;
// no file is created when no run has bytes.
void writeRuns(const std::string& path, const PlaneRun* runs, int count) {
  bool anyWritable = false;
  for (int i = 0; i < count; ++i) anyWritable = anyWritable || runs[i].writable();
  for (int i = 0; i < count; ++i) {
    if (!runs[i].writable() && runs[i].rows > 0) {
      FileOps::write(path, runs[i].data, static_cast<long>(runs[i].rowBytes), true);
    }
  }
  if (!anyWritable) return;

  ImageFileWriter file(path);
  if (!file.isOpen()) {
    HUX_LOG(HUX_PRIO_ERROR, "open %s failed! %s", path.c_str(), strerror(file.error()));
    return;
  }
  for (int i = 0; i < count; ++i) {
    const PlaneRun& run = runs[i];
    if (!run.writable()) continue;
    const uint8_t* row = static_cast<const uint8_t*>(run.data);
    for (int64_t r = 0; r < run.rows; ++r, row += run.step) {
      file.append(row, static_cast<size_t>(run.rowBytes));
    }
  }
  if (!file.finish()) {
    HUX_LOG(HUX_PRIO_ERROR, "write %s failed! wrote %lld of %lld bytes %s", path.c_str(),
            static_cast<long long>(file.written()), static_cast<long long>(file.queued()),
            strerror(file.error() != 0 ? file.error() : EIO));
  }
}

bool goesToBmpWriter(int format) {
  switch (format) {
    case IMG_FMT_B8G8R8:
    case IMG_FMT_R8G8B8:
    case IMG_FMT_GRAY:
    case IMG_FMT_GRAY_U16:
    // Refused by the BMP writer with a warning:
    case IMG_FMT_B8G8R8A8:
    case IMG_FMT_A8R8G8B8:
    case IMG_FMT_R8G8B8A8:
    case IMG_FMT_GRAY_S32:
    case IMG_FMT_GRAY_S16:
    case IMG_FMT_GRAY_U32:
    case IMG_FMT_GRAY_FLOAT:
    case IMG_FMT_B8G8R8_P:
    case IMG_FMT_R8G8B8_P:
    case IMG_FMT_R16G16B16_P:
    case IMG_FMT_R12G12B12P_P:
    case IMG_FMT_R16G16B16:
      return true;
    default:
      return false;
  }
}

}  // namespace

int dumpImg(const VImage& img, const std::string& filePath) {
  HUX_CHECK(img.data[0] && !filePath.empty(), HUX_ERR_CHECK);
  HUX_LOG(HUX_PRIO_VERBOSE, "dumpPath %s img %s", filePath.c_str(), describeImg(img).c_str());
  if (goesToBmpWriter(img.format)) {
    saveBmp(filePath.c_str(), img);
    return HUX_OK;
  }
  // Plane sizes in 64 bits: the products of two 32-bit fields cannot wrap.
  const int64_t h = img.height;
  const int64_t size0 = static_cast<int64_t>(img.stride[0]) * h;
  const int64_t size1 = static_cast<int64_t>(img.stride[1]) * h;
  switch (img.format) {
    case IMG_FMT_I420:
    case IMG_FMT_YV12: {
      const PlaneRun runs[] = {contiguous(img.data[0], size0), contiguous(img.data[1], size0 / 4),
                               contiguous(img.data[2], size0 / 4)};
      writeRuns(filePath, runs, 3);
      return HUX_OK;
    }
    case IMG_FMT_NV12:
    case IMG_FMT_NV21: {
      if (img.stride[0] == img.width) {
        const PlaneRun runs[] = {contiguous(img.data[0], size0),
                                 contiguous(img.data[1], size0 / 2)};
        writeRuns(filePath, runs, 2);
      } else {
        // Padded rows: the width's bytes of every luma row and of the first
        // height / 2 chroma rows, both planes stepping by stride[0].
        const PlaneRun runs[] = {PlaneRun{img.data[0], img.width, h, img.stride[0]},
                                 PlaneRun{img.data[1], img.width, h / 2, img.stride[0]}};
        writeRuns(filePath, runs, 2);
      }
      return HUX_OK;
    }
    case IMG_FMT_YUV_422_SP:
    case IMG_FMT_YVU_422_SP: {
      const PlaneRun runs[] = {contiguous(img.data[0], size0), contiguous(img.data[1], size0)};
      writeRuns(filePath, runs, 2);
      return HUX_OK;
    }
    case IMG_FMT_YUYV_422:
    case IMG_FMT_YVYU_422: {
      const PlaneRun run = contiguous(img.data[0], size0);
      writeRuns(filePath, &run, 1);
      return HUX_OK;
    }
    case IMG_FMT_P010:
    case IMG_FMT_P016: {
      const PlaneRun runs[] = {contiguous(img.data[0], size0), contiguous(img.data[1], size1 / 2)};
      writeRuns(filePath, runs, 2);
      return HUX_OK;
    }
    case IMG_FMT_YUV:
    case IMG_FMT_UBWC:
      return HUX_OK;  // no fixed layout to write; not an error
    default:
      HUX_LOG(HUX_PRIO_ERROR, "Unsupported image format 0x%x", img.format);
      return HUX_ERR_UNSUPPORTED;
  }
}

}  // namespace internal
}  // namespace hux
