// SPDX-License-Identifier: Apache-2.0
// Image dumps of descriptors that cannot be true: refused with 4 and one
// line before a pixel is read or the disk is touched, the earlier dump of
// the same name left whole. And the bottom-up frames that stay accepted.
//
// The planes of a refused image point into memory that faults on any
// access: a dump that read one byte of them would crash the test.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_image.h"
#include "image/hux_image_ops.h"
#include "image_test_support.h"

namespace {

using hux::VImage;
using xamo_test::entriesOf;
using xamo_test::LogCapture;
using xamo_test::readFile;

// 1 MiB of address space that may not be read or written.
class NoAccessRegion {
 public:
  NoAccessRegion()
      : mBase(mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~NoAccessRegion() { munmap(mBase, kSize); }
  NoAccessRegion(const NoAccessRegion&) = delete;
  NoAccessRegion& operator=(const NoAccessRegion&) = delete;
  // An address in the middle, so that strides either way stay inside.
  void* middle() const { return static_cast<uint8_t*>(mBase) + kSize / 2; }

 private:
  static constexpr size_t kSize = 1u << 20;
  void* mBase;
};

class DumpRefusal : public xamo_test::DumpFolder {
 protected:

  // An image whose planes all point into the no-access region.
  VImage image(int format, int width, int height, int32_t stride0, int32_t stride1 = 0) const {
    VImage img{};
    img.format = format;
    img.width = width;
    img.height = height;
    img.data[0] = img.data[1] = img.data[2] = mNoAccess.middle();
    img.stride[0] = stride0;
    img.stride[1] = img.stride[2] = stride1;
    return img;
  }

  // Dumps `img` (through the VImageF overload when `asVImageF`) over an
  // earlier dump of the same name and expects the refusal: one error line
  // "<kind> <path> refused! img <description> <reason>", the path returned,
  // dumpImg's result 4, and nothing in the folder but the earlier file,
  // byte for byte.
  void expectRefused(const VImage& img, bool raw, const std::string& file, const char* kind,
                     const std::string& reason, bool asVImageF = false) {
    const std::string path = mDir + "/" + file;
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ASSERT_EQ(hux::FileOps::write(path, earlier.data(), 7, false), 7);
    LogCapture log;
    std::string returned;
    if (asVImageF) {
      hux::VImageF f{};
      f.format = img.format;
      f.width = img.width;
      f.height = img.height;
      memcpy(f.data, img.data, sizeof(f.data));
      memcpy(f.stride, img.stride, sizeof(f.stride));
      returned = hux::Default::getDebugger()->dumpImage("x", f, raw);
    } else {
      returned = hux::Default::getDebugger()->dumpImage("x", img, raw);
    }
    EXPECT_EQ(returned, path);
    const xamo_test::LogLine line = log.single();
    EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
    EXPECT_EQ(xamo_test::stripHead(line.text), std::string(kind) + " " + path + " refused! img " +
                                                   hux::internal::describeImg(img) + " " + reason);
    EXPECT_EQ(hux::internal::dumpImg(img, path, raw), hux::HUX_ERR_UNSUPPORTED);
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(entriesOf(mDir), std::vector<std::string>{file});
    unlink(path.c_str());
  }

  NoAccessRegion mNoAccess;
};

// Height -4 and stride -4096 multiply to a positive size of 16,384 bytes.
TEST_F(DumpRefusal, GrayRawWithNegativeHeightAndStride) {
  expectRefused(image(hux::IMG_FMT_GRAY, 4, -4, -4096), true, "cam_x_4x-4.gray", "dump",
                "has a negative size");
}

TEST_F(DumpRefusal, I420WithNegativeHeightAndStride) {
  expectRefused(image(hux::IMG_FMT_I420, 4, -4, -4096), false, "cam_x_4x-4.img", "dump",
                "has a negative size");
}

TEST_F(DumpRefusal, NV12RowsLongerThanTheirStride) {
  expectRefused(image(hux::IMG_FMT_NV12, 4096, 4, 64), true, "cam_x_4096x4.nv12", "dump",
                "plane 0 row of 4096 bytes exceeds its stride 64");
}

TEST_F(DumpRefusal, VImageFOverloadRefusesAlike) {
  expectRefused(image(hux::IMG_FMT_GRAY, 4, -4, -4096), true, "cam_x_4x-4.gray", "dump",
                "has a negative size", true);
  expectRefused(image(hux::IMG_FMT_NV12, 4096, 4, 64), false, "cam_x_4096x4.nv12", "dump",
                "plane 0 row of 4096 bytes exceeds its stride 64", true);
  expectRefused(image(hux::IMG_FMT_GRAY, 4096, 4, 64), false, "cam_x_4096x4.bmp", "bmp",
                "plane 0 row of 4096 bytes exceeds its stride 64", true);
}

// Its file size does not fit 64 bits, let alone the format's 32.
TEST_F(DumpRefusal, BmpOfIntMaxByIntMax) {
  expectRefused(image(hux::IMG_FMT_B8G8R8, INT_MAX, INT_MAX, INT_MAX), false,
                "cam_x_2147483647x2147483647.bmp", "bmp",
                "needs more than 9223372036854775807 bytes, the format holds 4294967295");
}

TEST_F(DumpRefusal, BmpOfZeroWidthAndIntMaxHeight) {
  expectRefused(image(hux::IMG_FMT_GRAY, 0, INT_MAX, 0), false, "cam_x_0x2147483647.bmp", "bmp",
                "has no pixels");
}

TEST_F(DumpRefusal, NegativeSizesDownToIntMin) {
  struct Case {
    int width, height;
  };
  const Case sizes[] = {{-1, 4}, {4, -1}, {INT_MIN, 4}, {4, INT_MIN}, {INT_MIN, INT_MIN}};
  for (const Case& c : sizes) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    expectRefused(image(hux::IMG_FMT_GRAY, c.width, c.height, 8), true, "cam_x_" + size + ".gray",
                  "dump", "has a negative size");
    expectRefused(image(hux::IMG_FMT_GRAY, c.width, c.height, 8), false, "cam_x_" + size + ".bmp",
                  "bmp", "has a negative size");
    expectRefused(image(hux::IMG_FMT_P010, c.width, c.height, 8, 8), false,
                  "cam_x_" + size + ".img", "dump", "has a negative size");
  }
}

// The other ways a descriptor cannot be true.
TEST_F(DumpRefusal, RowsThatDoNotFitAndPlanesOutsideMemory) {
  struct Case {
    const char* label;
    VImage img;
    bool raw;
    const char* file;
    const char* kind;
    const char* reason;
  };
  VImage nearTheTop = image(hux::IMG_FMT_GRAY, 4096, 65536, 4096);
  nearTheTop.data[0] = reinterpret_cast<void*>((uintptr_t{1} << 48) - (uintptr_t{1} << 20));
  VImage belowZero = image(hux::IMG_FMT_GRAY, 16, 4, -4096);
  belowZero.data[0] = reinterpret_cast<void*>(uintptr_t{0x2000});
  VImage nv12Chroma = image(hux::IMG_FMT_NV12, 16, 4, 32);
  nv12Chroma.data[1] = reinterpret_cast<void*>(uintptr_t{0x10});
  nv12Chroma.stride[0] = -32;
  const Case cases[] = {
      {"P010 chroma stride below its row", image(hux::IMG_FMT_P010, 4, 2, 8, 4), false,
       "cam_x_4x2.img", "dump", "plane 1 row of 8 bytes exceeds its stride 4"},
      {"B8G8R8 stride of one pixel", image(hux::IMG_FMT_B8G8R8, 3, 2, 3), true, "cam_x_3x2.bgr",
       "dump", "plane 0 row of 9 bytes exceeds its stride 3"},
      {"BMP stride below the row", image(hux::IMG_FMT_GRAY, 5, 2, 2), false, "cam_x_5x2.bmp",
       "bmp", "plane 0 row of 5 bytes exceeds its stride 2"},
      {"GrayU16 BMP stride below the row", image(hux::IMG_FMT_GRAY_U16, 3, 2, -5), false,
       "cam_x_3x2.img", "bmp", "plane 0 row of 6 bytes exceeds its stride -5"},
      {"a block cannot run bottom-up", image(hux::IMG_FMT_YUYV_422, 4, 2, -8), true,
       "cam_x_4x2.img", "dump", "plane 0 stride -8 is negative"},
      {"zero height", image(hux::IMG_FMT_NV21, 8, 0, 8), true, "cam_x_8x0.nv21", "dump",
       "has no pixels"},
      {"plane beyond user space", nearTheTop, true, "cam_x_4096x65536.gray", "dump",
       "plane 0 of 268435456 bytes lies outside the address space"},
      {"bottom-up plane below address 0", belowZero, false, "cam_x_16x4.bmp", "bmp",
       "plane 0 of 12304 bytes lies outside the address space"},
      {"bottom-up chroma below address 0", nv12Chroma, true, "cam_x_16x4.nv12", "dump",
       "plane 1 of 48 bytes lies outside the address space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectRefused(c.img, c.raw, c.file, c.kind, c.reason);
  }
}

// A negative stride with a positive height is a bottom-up frame (data[0]
// its top row): where a dump copies rows one by one (BMP files, NV12 and
// NV21 with padded rows) it gives the file of the same picture stored
// top-down.
using DumpBottomUp = xamo_test::DumpFolder;

TEST_F(DumpBottomUp, RowByRowDumpsMatchTheTopDownPicture) {
  struct Case {
    const char* label;
    int format;
    bool raw;
    int width, height, stride;
    int planes;
  };
  const Case cases[] = {
      {"gray bmp", hux::IMG_FMT_GRAY, false, 5, 3, 8, 1},
      {"bgr bmp", hux::IMG_FMT_B8G8R8, false, 3, 2, 12, 1},
      {"rgb bmp", hux::IMG_FMT_R8G8B8, false, 3, 3, 9, 1},
      {"gray16 bmp", hux::IMG_FMT_GRAY_U16, true, 3, 2, 6, 1},
      {"nv12 padded", hux::IMG_FMT_NV12, true, 6, 4, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int rows[2] = {c.height, c.height / 2};
    std::vector<std::unique_ptr<xamo_test::GuardedBuffer>> buffers;
    VImage topDown{}, bottomUp{};
    topDown.format = bottomUp.format = c.format;
    topDown.width = bottomUp.width = c.width;
    topDown.height = bottomUp.height = c.height;
    for (int p = 0; p < c.planes; ++p) {
      const size_t bytes = static_cast<size_t>(c.stride) * rows[p];
      buffers.emplace_back(new xamo_test::GuardedBuffer(bytes));
      uint8_t* down = buffers.back()->data();
      xamo_test::fillPattern(down, bytes, static_cast<unsigned>(p + 1));
      // The same rows in the opposite order, each in a buffer of its own size.
      buffers.emplace_back(new xamo_test::GuardedBuffer(bytes));
      uint8_t* up = buffers.back()->data();
      for (int r = 0; r < rows[p]; ++r) {
        memcpy(up + static_cast<size_t>(rows[p] - 1 - r) * c.stride,
               down + static_cast<size_t>(r) * c.stride, static_cast<size_t>(c.stride));
      }
      topDown.data[p] = down;
      topDown.stride[p] = c.stride;
      bottomUp.data[p] = up + static_cast<size_t>(rows[p] - 1) * c.stride;
      bottomUp.stride[p] = -c.stride;
    }
    LogCapture log;
    const std::vector<uint8_t> expected = readFile(
        hux::Default::getDebugger()->dumpImage(std::string("down_") + c.label, topDown, c.raw));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readFile(hux::Default::getDebugger()->dumpImage(std::string("up_") + c.label,
                                                              bottomUp, c.raw)),
              expected);
    EXPECT_EQ(log.size(), 0u);
  }
}

}  // namespace
