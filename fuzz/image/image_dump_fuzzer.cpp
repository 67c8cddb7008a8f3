// SPDX-License-Identifier: Apache-2.0
// Dumps random small images of every format code, raw and as BMP, with
// random sizes, strides and missing planes. Each plane is its own heap
// buffer holding exactly the bytes its descriptor promises, so any read past
// a plane is found by the address sanitizer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hux/hux_debug.h"
#include "hux/hux_image.h"
#include "image/hux_image_ops.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  uint8_t byte() { return mPos < mSize ? mData[mPos++] : 0; }
  int range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

constexpr int kFormats[] = {1,    2,    3,    4,    6,    7,    8,    9,    17,   18,
                            19,   20,   21,   22,   23,   24,   25,   4096, 4097, 4098,
                            4099, 4100, 4352, 4353, 4354, 4355, 8193, 8194, 8195, 16387};

int64_t atLeastZero(int64_t v) { return v < 0 ? 0 : v; }

bool isBmpFormat(int format) {
  return format == hux::IMG_FMT_B8G8R8 || format == hux::IMG_FMT_R8G8B8 ||
         format == hux::IMG_FMT_GRAY || format == hux::IMG_FMT_GRAY_U16;
}

int bytesPerPixel(int format) {
  switch (format) {
    case hux::IMG_FMT_B8G8R8:
    case hux::IMG_FMT_R8G8B8:
      return 3;
    case hux::IMG_FMT_GRAY_U16:
    case hux::IMG_FMT_P010:
    case hux::IMG_FMT_P016:
    case hux::IMG_FMT_YUYV_422:
    case hux::IMG_FMT_YVYU_422:
      return 2;
    default:
      return 1;
  }
}

std::string dumpDirName() { return "/tmp/xamo_image_dump_fuzz_" + std::to_string(getpid()); }

void removeDumpDir() {
  std::string command = "rm -rf " + dumpDirName();
  if (system(command.c_str()) != 0) return;
}

// A folder of this process for the dumps, removed at exit.
const std::string& dumpDir() {
  static const std::string dir = [] {
    std::string command = "mkdir -p " + dumpDirName();
    if (system(command.c_str()) != 0) abort();
    atexit(removeDumpDir);
    return dumpDirName();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  hux::Debugger* debugger = hux::Default::getDebugger();
  debugger->mDumpLevel = 1;
  debugger->mDumpPath = dumpDir();
  debugger->mDumpFilePrefix = "fuzz";
  debugger->mLogLevel = (in.byte() & 1) ? 7 : 0;  // sometimes format every line

  const int format = kFormats[in.byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const uint8_t flags = in.byte();
  const bool raw = flags & 1;
  int width = in.range(0, 40);
  int height = in.range(0, 24);
  if (flags & 2) width = -width;
  if (flags & 4) height = -height;
  const int64_t rowBytes = static_cast<int64_t>(width) * bytesPerPixel(format);

  // Plane 0: BMP formats may have any stride, shorter than the row
  // included, and negative strides (rows going upwards from data[0]); the
  // others have rows at least as long as the width.
  int32_t stride0;
  if (isBmpFormat(format)) {
    stride0 = in.range(0, 130) - 5;
    // A negative stride describes rows going upwards; with a negative
    // height as well the descriptor would claim a positive size it lacks.
    if (height < 0 && stride0 < 0) stride0 = -stride0;
  } else {
    stride0 = static_cast<int32_t>(atLeastZero(rowBytes)) + ((flags & 8) ? in.range(0, 9) : 0);
  }
  const int32_t stride1 = in.range(0, 90);

  // The bytes each plane's descriptor promises, by what the dump reads.
  const int64_t h = height;
  const int64_t size0 = static_cast<int64_t>(stride0 < 0 ? -stride0 : stride0) * atLeastZero(h);
  int64_t plane[3] = {size0, 0, 0};
  switch (format) {
    case hux::IMG_FMT_I420:
    case hux::IMG_FMT_YV12:
      plane[1] = plane[2] = atLeastZero(stride0 * h / 4);
      break;
    case hux::IMG_FMT_NV12:
    case hux::IMG_FMT_NV21:
      plane[1] = stride0 == width ? atLeastZero(stride0 * h / 2) : atLeastZero(stride0 * (h / 2));
      break;
    case hux::IMG_FMT_YUV_422_SP:
    case hux::IMG_FMT_YVU_422_SP:
      plane[1] = size0;
      break;
    case hux::IMG_FMT_P010:
    case hux::IMG_FMT_P016:
      plane[1] = atLeastZero(stride1 * h / 2);
      break;
    default:
      break;
  }

  std::vector<uint8_t*> buffers;
  hux::VImage img{};
  img.format = format;
  img.width = width;
  img.height = height;
  for (int i = 0; i < 3; ++i) {
    const bool present = i == 0 ? !(flags & 16) : !(flags & (32 << (i - 1)));
    if (!present) continue;
    // One byte more than the plane, the plane ending where the allocation
    // ends: a read past the plane leaves the allocation, and an empty plane
    // still has an address of its own.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(plane[i]) + 1));
    uint8_t* start = buffer + 1;
    memset(start, in.byte(), static_cast<size_t>(plane[i]));
    buffers.push_back(buffer);
    img.data[i] = start;
  }
  img.stride[0] = stride0;
  img.stride[1] = stride1;
  img.stride[2] = stride1;
  // A negative stride walks upwards: the first row is the last in memory.
  if (stride0 < 0 && img.data[0] != nullptr && height > 0) {
    img.data[0] = static_cast<uint8_t*>(img.data[0]) + static_cast<int64_t>(-stride0) * (h - 1);
  }

  switch (in.byte() % 3) {
    case 0:
      debugger->dumpImage("img", img, raw);
      break;
    case 1: {
      hux::VImageF f{};
      f.tag = 1;
      f.format = img.format;
      f.width = img.width;
      f.height = img.height;
      memcpy(f.data, img.data, sizeof(f.data));
      memcpy(f.stride, img.stride, sizeof(f.stride));
      debugger->dumpImage("imgf", f, raw);
      break;
    }
    default:
      hux::internal::dumpImg(img, dumpDir() + "/direct.img");
      break;
  }
  for (uint8_t* buffer : buffers) free(buffer);
  return 0;
}
