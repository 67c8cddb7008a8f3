// SPDX-License-Identifier: Apache-2.0
// Dumps images of every format code, raw and as BMP, with sizes and
// strides that are small, zero, negative or huge (INT_MAX, INT_MIN and
// their neighbours), bottom-up rows and missing planes, as they come: no
// combination is mended first.
//
// Each plane is its own heap buffer holding exactly the bytes its
// descriptor promises (|stride| x rows; a bottom-up plane's address is its
// top row, the last in memory), so any read past a plane is found by the
// address sanitizer. A descriptor that promises more than a few MiB cannot
// be backed: when it cannot be true (a size below 1, rows longer than their
// stride, a BMP beyond 4 GiB, a bottom-up plane reaching below address 0)
// it is dumped with planes of one byte and must be refused without a read
// and without a file; otherwise it is skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
    return w;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

constexpr int kFormats[] = {1,    2,    3,    4,    6,    7,    8,    9,    17,   18,
                            19,   20,   21,   22,   23,   24,   25,   4096, 4097, 4098,
                            4099, 4100, 4352, 4353, 4354, 4355, 8193, 8194, 8195, 16387};

constexpr int32_t kHuge[] = {INT_MAX,     INT_MAX - 1, INT_MIN,    INT_MIN + 1, 1 << 30,
                             -(1 << 30),  65536,       1 << 20,    46341,       -46341,
                             INT_MAX / 3, INT_MAX / 2, 715827883, -715827883};

constexpr int64_t kMaxBackedBytes = 4 << 20;

// A size or stride: mostly small, sometimes zero, negative or huge.
int32_t dimension(Input& in) {
  switch (in.byte() % 8) {
    case 0:
    case 1:
    case 2:
      return in.range(0, 40);
    case 3:
      return -in.range(1, 40);
    case 4:
    case 5:
      return kHuge[in.byte() % (sizeof(kHuge) / sizeof(kHuge[0]))];
    case 6:
      return static_cast<int32_t>(in.word());
    default:
      return in.range(0, 40) * 64;
  }
}

bool isBmpFormat(int format, bool raw) {
  if (format == hux::IMG_FMT_GRAY_U16) return true;
  return !raw && (format == hux::IMG_FMT_B8G8R8 || format == hux::IMG_FMT_R8G8B8 ||
                  format == hux::IMG_FMT_GRAY);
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

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// A stride for a row of `rowBytes`: fitting (padded or not) either way up,
// a little short, or any dimension at all.
int32_t strideFor(Input& in, int64_t rowBytes) {
  const int64_t fitting = rowBytes + (in.byte() % 2 ? in.range(0, 9) : 0);
  switch (in.byte() % 5) {
    case 0:
    case 1:
      return static_cast<int32_t>(fitting);
    case 2:
      return static_cast<int32_t>(-fitting);
    case 3:
      return static_cast<int32_t>(rowBytes - in.range(1, 4));
    default:
      return dimension(in);
  }
}

std::string dumpDirName() { return "/tmp/xamo_image_dump_fuzz_" + std::to_string(getpid()); }

void removeDumpDir() { rmdir(dumpDirName().c_str()); }

// A folder of this process for the dumps, removed at exit (every dump file
// is removed as soon as it is checked).
const std::string& dumpDir() {
  static const std::string dir = [] {
    if (mkdir(dumpDirName().c_str(), 0700) != 0) abort();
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
  const int32_t width = dimension(in);
  const int32_t height = dimension(in);
  const int64_t w = width;
  const int64_t h = height;
  const int64_t rowBytes = w * bytesPerPixel(format);
  const int32_t stride0 = strideFor(in, rowBytes);
  const int32_t stride1 = (flags & 8) ? strideFor(in, rowBytes) : dimension(in);
  const int64_t s0 = magnitude(stride0);
  const int64_t s1 = magnitude(stride1);

  // The bytes each plane's descriptor promises, by what the dump reads,
  // and the rows a bottom-up plane counts down from its top row.
  const int64_t rows = h > 0 ? h : 0;
  int64_t plane[3] = {s0 * rows, 0, 0};
  int64_t topRow[3] = {rows - 1, 0, 0};
  switch (format) {
    case hux::IMG_FMT_I420:
    case hux::IMG_FMT_YV12:
      plane[1] = plane[2] = s0 * rows / 4;
      break;
    case hux::IMG_FMT_NV12:
    case hux::IMG_FMT_NV21:
      plane[1] = stride0 == width ? s0 * rows / 2 : s0 * (rows / 2);
      topRow[1] = stride0 == width ? 0 : rows / 2 - 1;
      break;
    case hux::IMG_FMT_YUV_422_SP:
    case hux::IMG_FMT_YVU_422_SP:
      plane[1] = s0 * rows;
      break;
    case hux::IMG_FMT_P010:
    case hux::IMG_FMT_P016:
      plane[1] = s1 * rows / 2;
      break;
    default:
      break;
  }

  // Descriptors that cannot be true, whatever their planes hold.
  const bool semiPlanarWide = format == hux::IMG_FMT_P010 || format == hux::IMG_FMT_P016;
  const int64_t bmpRow = ((8 * bytesPerPixel(format) * w + 31) / 32) * 4;
  const bool impossible =
      w <= 0 || h <= 0 || s0 < rowBytes || (semiPlanarWide && s1 < rowBytes) ||
      (isBmpFormat(format, raw) && bmpRow > (int64_t{UINT32_MAX} - 1078) / h);
  const bool backed = plane[0] <= kMaxBackedBytes && plane[1] <= kMaxBackedBytes &&
                      plane[2] <= kMaxBackedBytes &&
                      plane[0] + plane[1] + plane[2] <= kMaxBackedBytes;
  if (!backed && !impossible) return 0;  // could be true, but not held here

  std::vector<uint8_t*> buffers;
  hux::VImage img{};
  img.format = format;
  img.width = width;
  img.height = height;
  img.stride[0] = stride0;
  img.stride[1] = img.stride[2] = stride1;
  const bool lowBottomUp = impossible && stride0 < 0 && h >= 2 && (flags & 64);
  for (int i = 0; i < 3; ++i) {
    const bool present = i == 0 ? !(flags & 16) : !(flags & (32 << (i - 1)));
    if (!present) continue;
    const int64_t bytes = backed ? plane[i] : 1;
    // One byte more than the plane, the plane ending where the allocation
    // ends: a read past the plane leaves the allocation, and an empty plane
    // still has an address of its own.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes) + 1));
    uint8_t* start = buffer + 1;
    memset(start, in.byte(), static_cast<size_t>(bytes));
    buffers.push_back(buffer);
    img.data[i] = start;
    // A negative stride walks upwards: the first row is the last in memory.
    const int32_t stride = (i == 1 && (format == hux::IMG_FMT_NV12 || format == hux::IMG_FMT_NV21))
                               ? stride0
                               : img.stride[i];
    if (backed && stride < 0 && topRow[i] > 0 && (i == 0 || stride0 != width)) {
      img.data[i] = start + magnitude(stride) * topRow[i];
    }
  }
  // A bottom-up plane whose rows would run below address 0.
  if (lowBottomUp && img.data[0] != nullptr) {
    img.data[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(1 + in.byte()));
  }

  std::string path;
  switch (in.byte() % 3) {
    case 0:
      path = debugger->dumpImage("img", img, raw);
      break;
    case 1: {
      hux::VImageF f{};
      f.tag = 1;
      f.format = img.format;
      f.width = img.width;
      f.height = img.height;
      memcpy(f.data, img.data, sizeof(f.data));
      memcpy(f.stride, img.stride, sizeof(f.stride));
      path = debugger->dumpImage("imgf", f, raw);
      break;
    }
    default:
      path = dumpDir() + "/direct.img";
      hux::internal::dumpImg(img, path, raw);
      break;
  }
  struct stat status;
  if (impossible && stat(path.c_str(), &status) == 0) abort();  // a refused dump left a file
  unlink(path.c_str());
  for (uint8_t* buffer : buffers) free(buffer);
  return 0;
}
