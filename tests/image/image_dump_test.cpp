// SPDX-License-Identifier: Apache-2.0
// Image dumps: file names, the switch, and the raw bytes of every written
// format, padded strides and missing planes included.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
using xamo_test::DumpSettings;
using xamo_test::LogCapture;
using xamo_test::readFile;
using xamo_test::stripHead;

// Dumps small images with the debugger and checks the returned file name, the bytes in the file
// and the lines logged on the way. A test builds its planes with TestImage, calls dumpImage or the
// internal dumpImg inside a LogCapture, then reads the file back and compares it with bytes taken
// straight from the planes. The debugger is one shared object, so its dump level and folder are
// state that a test changes before it dumps. The permission test at the end works in a child
// process, because giving up root cannot be undone.
hux::Debugger* debugger() { return hux::Default::getDebugger(); }

// An image whose planes live in separate guarded buffers (so reading past
// a plane faults), each filled with its own pattern.
class TestImage {
 public:
  // Each pair is a plane's stride and its buffer size in bytes. The size is given, not derived
  // from the stride, so a case can make a chroma plane exactly as long as its layout reads. Planes
  // without a pair stay null with stride 0.
  TestImage(int format, int width, int height, std::vector<std::pair<int32_t, size_t>> planes) {
    mImg = VImage{};
    mImg.format = format;
    mImg.width = width;
    mImg.height = height;
    for (size_t i = 0; i < planes.size(); ++i) {
      mBuffers.emplace_back(new xamo_test::GuardedBuffer(planes[i].second));
      // The pattern number is the plane's index plus one, so a dump that mixes up two planes gives
      // other bytes than expected.
      xamo_test::fillPattern(mBuffers.back()->data(), planes[i].second, static_cast<unsigned>(i + 1));
      mImg.data[i] = mBuffers.back()->data();
      mImg.stride[i] = planes[i].first;
    }
  }
  const VImage& img() const { return mImg; }
  VImage& img() { return mImg; }
  // Reads the pointer kept in this object. Tests that null a plane do so on a copy of img(), and
  // can still fetch the expected bytes from here.
  const uint8_t* plane(int i) const { return static_cast<const uint8_t*>(mImg.data[i]); }

 private:
  VImage mImg;
  // Owns the memory that mImg.data points into, so a TestImage must outlive every VImage copied
  // from it. The unique_ptr elements also make the class impossible to copy.
  std::vector<std::unique_ptr<xamo_test::GuardedBuffer>> mBuffers;
};

// Adds `size` bytes from `data` to the expected file content; the whole run must be readable, as
// it is copied without a check.
void append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  out.insert(out.end(), data, data + size);
}

using ImageDump = xamo_test::DumpFolder;

// In this table the raw flag changes the extension for BGR, RGB and gray alone; NV12 and NV21 keep
// their own, and the other formats listed get "img" either way.
TEST_F(ImageDump, FileNamesByFormatAndRawFlag) {
  struct Case {
    int format;
    const char* rawExt;
    const char* bmpExt;
  };
  const Case cases[] = {
      {hux::IMG_FMT_B8G8R8, "bgr", "bmp"},  {hux::IMG_FMT_R8G8B8, "rgb", "bmp"},
      {hux::IMG_FMT_GRAY, "gray", "bmp"},   {hux::IMG_FMT_NV12, "nv12", "nv12"},
      {hux::IMG_FMT_NV21, "nv21", "nv21"},  {hux::IMG_FMT_GRAY_U16, "img", "img"},
      {hux::IMG_FMT_I420, "img", "img"},    {hux::IMG_FMT_P010, "img", "img"},
      {hux::IMG_FMT_B8G8R8A8, "img", "img"}, {hux::IMG_FMT_YUV, "img", "img"},
      {3, "img", "img"},
  };
  // One buffer serves as all three planes, since this test compares names and never the content of
  // a file.
  uint8_t pixels[64] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(hux::internal::formatName(c.format));
    VImage img{};
    img.format = c.format;
    img.width = 4;
    img.height = 2;
    img.data[0] = img.data[1] = img.data[2] = pixels;
    img.stride[0] = img.stride[1] = img.stride[2] = 4;
    // Takes in whatever the dumps log, such as the error for format 3; its lines are not looked at
    // here.
    LogCapture quiet;
    EXPECT_EQ(debugger()->dumpImage("in", img, true), path(std::string("in_4x2.") + c.rawExt));
    EXPECT_EQ(debugger()->dumpImage("in", img, false), path(std::string("in_4x2.") + c.bmpExt));
  }
  // Sizes are plain decimals; a negative one keeps its sign.
  VImage odd{};
  // The planes of this image stay null, and the name is still returned: it depends on the format,
  // the size and the raw flag, not on the pixels.
  odd.format = hux::IMG_FMT_GRAY;
  odd.width = -3;
  odd.height = 1080;
  LogCapture quiet;
  EXPECT_EQ(debugger()->dumpImage("x", odd, true), path("x_-3x1080.gray"));
  // The documented example.
  DumpSettings example(1, "/data/dump", "cam");
  // Just the size changes. With data[0] still null there is nothing to write, so the folder
  // /data/dump need not exist for the name to be compared.
  odd.width = 640;
  odd.height = 480;
  EXPECT_EQ(debugger()->dumpImage("in", odd, false), "/data/dump/cam_in_640x480.bmp");
}

// At level 0 the result is an empty string, not the name of a file that was skipped, for both
// image types and both values of the raw flag. Nothing is logged either.
TEST_F(ImageDump, DumpsOffWriteNothing) {
  debugger()->mDumpLevel = 0;
  // The image is a valid one, so the empty results come from the level and not from a refused
  // image.
  TestImage nv12(hux::IMG_FMT_NV12, 4, 2, {{4, 8}, {4, 4}});
  hux::VImageF f{};
  f.format = hux::IMG_FMT_GRAY;
  f.width = 4;
  f.height = 2;
  f.data[0] = nv12.img().data[0];
  f.stride[0] = 4;
  LogCapture log;
  EXPECT_EQ(debugger()->dumpImage("off", nv12.img(), true), "");
  EXPECT_EQ(debugger()->dumpImage("off", nv12.img(), false), "");
  EXPECT_EQ(debugger()->dumpImage("off", f, true), "");
  EXPECT_EQ(debugger()->dumpImage("off", f, false), "");
  // These three names are what the four calls would have used: NV12 gives .nv12 with either flag,
  // gray gives .gray when raw and .bmp otherwise.
  EXPECT_FALSE(xamo_test::fileExists(path("off_4x2.nv12")));
  EXPECT_FALSE(xamo_test::fileExists(path("off_4x2.gray")));
  EXPECT_FALSE(xamo_test::fileExists(path("off_4x2.bmp")));
  EXPECT_EQ(log.size(), 0u);
}

// Every raw layout, packed and padded, against the bytes that one write per
// plane (or per row) would produce.
TEST_F(ImageDump, RawDumpsMatchTheLayoutByteForByte) {
  struct Case {
    const char* label;
    int format;
    int width, height;
    std::vector<std::pair<int32_t, size_t>> planes;  // stride, buffer bytes
    const char* ext;
  };
  // Padding is part of the file for all formats but NV12 and NV21: "bgr padded" has rows of 9
  // bytes in a stride of 12, and its file holds 2 * 12 = 24 bytes.
  const Case cases[] = {
      {"gray packed", hux::IMG_FMT_GRAY, 5, 3, {{5, 15}}, "gray"},
      {"gray padded", hux::IMG_FMT_GRAY, 5, 3, {{8, 24}}, "gray"},
      {"bgr padded", hux::IMG_FMT_B8G8R8, 3, 2, {{12, 24}}, "bgr"},
      {"rgb packed", hux::IMG_FMT_R8G8B8, 3, 2, {{9, 18}}, "rgb"},
      {"i420", hux::IMG_FMT_I420, 8, 4, {{8, 32}, {4, 8}, {4, 8}}, "img"},
      {"yv12 padded", hux::IMG_FMT_YV12, 6, 4, {{8, 32}, {4, 8}, {4, 8}}, "img"},
      {"nv12 packed", hux::IMG_FMT_NV12, 8, 4, {{8, 32}, {8, 16}}, "nv12"},
      {"nv21 packed odd height", hux::IMG_FMT_NV21, 8, 5, {{8, 40}, {8, 20}}, "nv21"},
      {"nv12 padded", hux::IMG_FMT_NV12, 10, 5, {{16, 80}, {16, 48}}, "nv12"},
      {"nv21 padded odd width", hux::IMG_FMT_NV21, 7, 4, {{12, 48}, {12, 24}}, "nv21"},
      {"422 sp", hux::IMG_FMT_YUV_422_SP, 6, 3, {{8, 24}, {8, 24}}, "img"},
      {"yvu 422 sp", hux::IMG_FMT_YVU_422_SP, 4, 2, {{4, 8}, {4, 8}}, "img"},
      {"yuyv", hux::IMG_FMT_YUYV_422, 4, 3, {{8, 24}}, "img"},
      {"yvyu padded", hux::IMG_FMT_YVYU_422, 3, 3, {{8, 24}}, "img"},
      {"p010", hux::IMG_FMT_P010, 4, 4, {{8, 32}, {8, 16}}, "img"},
      {"p016 chroma stride", hux::IMG_FMT_P016, 4, 3, {{8, 24}, {16, 24}}, "img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestImage image(c.format, c.width, c.height, c.planes);
    const VImage& img = image.img();
    // Bytes of the first plane with its padding: "gray padded" is 5 wide with stride 8 and height
    // 3, so 24 and not 15.
    const size_t s0h = static_cast<size_t>(img.stride[0]) * img.height;
    std::vector<uint8_t> expected;
    switch (c.format) {
      case hux::IMG_FMT_I420:
      case hux::IMG_FMT_YV12:
        // Both chroma sizes come from the first plane and not from their own strides: 8 by 4 gives
        // 32 + 8 + 8 = 48 bytes.
        append(expected, image.plane(0), s0h);
        append(expected, image.plane(1), s0h / 4);
        append(expected, image.plane(2), s0h / 4);
        break;
      case hux::IMG_FMT_NV12:
      case hux::IMG_FMT_NV21:
        // Without padding, the planes are two whole runs, and an odd height still counts by bytes:
        // 8 by 5 gives 40 + 20 = 60, which is two and a half chroma rows. With padding the file is
        // built row by row, and height / 2 rounds down to whole rows.
        if (img.stride[0] == img.width) {
          append(expected, image.plane(0), s0h);
          append(expected, image.plane(1), s0h / 2);
        } else {
          for (int r = 0; r < img.height; ++r) {
            append(expected, image.plane(0) + r * img.stride[0], img.width);
          }
          for (int r = 0; r < img.height / 2; ++r) {
            // Chroma rows are found with the first plane's stride, which equals the second's in
            // the padded cases above. "nv21 padded odd width" takes 7 of each 12 bytes, so 4 * 7 +
            // 2 * 7 = 42 in all.
            append(expected, image.plane(1) + r * img.stride[0], img.width);
          }
        }
        break;
      case hux::IMG_FMT_YUV_422_SP:
      case hux::IMG_FMT_YVU_422_SP:
        // In 4:2:2 the chroma plane has as many rows as the luma, so it is as long as the first
        // plane: 24 + 24 for 6 by 3 with stride 8.
        append(expected, image.plane(0), s0h);
        append(expected, image.plane(1), s0h);
        break;
      case hux::IMG_FMT_P010:
      case hux::IMG_FMT_P016:
        append(expected, image.plane(0), s0h);
        // Here the chroma plane's own stride counts, and the product is halved last: the P016 case
        // gives 16 * 3 / 2 = 24 bytes, where halving the height first would give 16.
        append(expected, image.plane(1), static_cast<size_t>(img.stride[1]) * img.height / 2);
        break;
      default:
        append(expected, image.plane(0), s0h);
        break;
    }
    LogCapture log;
    std::string file = debugger()->dumpImage(c.label, img, true);
    char name[64];
    snprintf(name, sizeof(name), "%s_%dx%d.%s", c.label, c.width, c.height, c.ext);
    EXPECT_EQ(file, path(name));
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(log.size(), 0u);
    // An older, longer file of the same name is replaced, not overwritten.
    std::vector<uint8_t> longer(expected.size() + 100, 0xEE);
    ASSERT_EQ(hux::FileOps::write(file, longer.data(), static_cast<long>(longer.size()), false),
              static_cast<long>(longer.size()));
    debugger()->dumpImage(c.label, img, true);
    // The longer file ended in 100 more bytes than the dump has; had any of them stayed, the sizes
    // would differ here.
    EXPECT_EQ(readFile(file), expected);
  }
}

// Passing false for the raw flag makes no BMP of an NV12 image; the file holds the plane rows
// without their padding.
TEST_F(ImageDump, NV12PaddedRowsTakeTheWidthOfEachRow) {
  // 10 by 5 with stride 16: 50 bytes of luma, then two chroma rows of 10.
  TestImage image(hux::IMG_FMT_NV12, 10, 5, {{16, 80}, {16, 48}});
  std::string file = debugger()->dumpImage("pad", image.img(), false);
  std::vector<uint8_t> bytes = readFile(file);
  // 5 * 10 luma bytes and 2 * 10 chroma bytes. The test stops here on another size, because the
  // comparisons below would read past a shorter vector.
  ASSERT_EQ(bytes.size(), 70u);
  // Each second row shows that padding was skipped: it starts at 16 in its plane but at 10 in the
  // file for luma, and at 50 + 10 = 60 for chroma.
  EXPECT_EQ(memcmp(bytes.data() + 10, image.plane(0) + 16, 10), 0);
  EXPECT_EQ(memcmp(bytes.data() + 60, image.plane(1) + 16, 10), 0);
}

TEST_F(ImageDump, VImageFIsDumpedByItsFormatWithoutConversion) {
  TestImage image(hux::IMG_FMT_NV21, 10, 4, {{16, 64}, {16, 32}});
  hux::VImageF f{};
  f.tag = 77;
  f.format = image.img().format;
  f.width = image.img().width;
  f.height = image.img().height;
  // The pointers are shared, not the pixels copied, so both dumps read the same planes and must
  // give equal files.
  for (int i = 0; i < 4; ++i) {
    f.data[i] = image.img().data[i];
    f.stride[i] = image.img().stride[i];
  }
  std::string fromF = debugger()->dumpImage("f", f, true);
  EXPECT_EQ(fromF, path("f_10x4.nv21"));
  std::vector<uint8_t> bytesF = readFile(fromF);
  std::string plain = debugger()->dumpImage("p", image.img(), true);
  EXPECT_EQ(bytesF, readFile(plain));
  // 10 * 4 luma bytes and 10 * 2 chroma bytes, with the padding of the 16-byte stride left out.
  EXPECT_EQ(bytesF.size(), 60u);
}

// Chroma planes left null: each missing plane the layout writes gives the
// check line of the write it would be, and the planes that are there are
// written in order.
TEST_F(ImageDump, EachMissingChromaPlaneIsReportedAndTheRestIsWritten) {
  struct Case {
    const char* label;
    int format, width, height;
    std::vector<std::pair<int32_t, size_t>> planes;  // stride, buffer bytes
    // Indexes of the planes set to null. Plane 0 is in none of these lists, because a null first
    // plane makes the whole dump be refused (see InternalDumpResultsAndChecks).
    std::vector<int> missing;
    // What the file must hold, in order. "I420 without U" gives 32 luma bytes followed directly by
    // the 8 bytes of V, so 40 bytes with no gap for the missing plane.
    std::vector<std::pair<int, size_t>> written;  // plane, bytes from its start
  };
  const std::vector<Case> cases = {
      {"I420 without U", hux::IMG_FMT_I420, 8, 4, {{8, 32}, {4, 8}, {4, 8}}, {1}, {{0, 32}, {2, 8}}},
      {"I420 without V", hux::IMG_FMT_I420, 8, 4, {{8, 32}, {4, 8}, {4, 8}}, {2}, {{0, 32}, {1, 8}}},
      {"I420 without both", hux::IMG_FMT_I420, 8, 4, {{8, 32}, {4, 8}, {4, 8}}, {1, 2}, {{0, 32}}},
      {"YV12 without both", hux::IMG_FMT_YV12, 8, 4, {{8, 32}, {4, 8}, {4, 8}}, {1, 2}, {{0, 32}}},
      {"NV12", hux::IMG_FMT_NV12, 8, 4, {{8, 32}, {8, 16}}, {1}, {{0, 32}}},
      {"NV21", hux::IMG_FMT_NV21, 8, 4, {{8, 32}, {8, 16}}, {1}, {{0, 32}}},
      {"YUV 4:2:2 semi-planar", hux::IMG_FMT_YUV_422_SP, 8, 4, {{8, 32}, {8, 32}}, {1}, {{0, 32}}},
      {"P010", hux::IMG_FMT_P010, 4, 4, {{8, 32}, {8, 16}}, {1}, {{0, 32}}},
  };
  const std::string check =
      "check cond '!filepath.empty() && buff != NULL && buffsize > 0' failed!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestImage image(c.format, c.width, c.height, c.planes);
    VImage img = image.img();
    for (int plane : c.missing) img.data[plane] = nullptr;
    LogCapture log;
    const std::string file = debugger()->dumpImage("hole", img, true);
    std::vector<uint8_t> expected;
    for (const auto& run : c.written) append(expected, image.plane(run.first), run.second);
    EXPECT_EQ(readFile(file), expected);
    // One line for each null plane: I420 without both chroma planes logs two.
    ASSERT_EQ(log.size(), c.missing.size());
    for (const auto& line : log.lines()) EXPECT_EQ(stripHead(line.text), check);
  }

  // Padded NV12 without chroma: the luma rows, one report for the plane.
  TestImage nv12(hux::IMG_FMT_NV12, 6, 4, {{8, 32}, {8, 16}});
  VImage luma = nv12.img();
  luma.data[1] = nullptr;
  LogCapture log;
  const std::string file = debugger()->dumpImage("luma", luma, false);
  std::vector<uint8_t> expected;
  for (int r = 0; r < 4; ++r) append(expected, nv12.plane(0) + 8 * r, 6);
  EXPECT_EQ(readFile(file), expected);
  // The missing plane would have given two rows, yet it is reported once and not once per row.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(stripHead(log.single().text), check);
}

TEST_F(ImageDump, AnEmptyFirstPlaneIsRefusedAndTheOlderFileStays) {
  // P010 whose first plane has no bytes (stride 0): its rows cannot hold
  // the width, so nothing is written and an older dump of the name stays.
  TestImage image(hux::IMG_FMT_P010, 4, 2, {{8, 16}, {8, 8}});
  VImage img = image.img();
  img.stride[0] = 0;
  const std::string file = path("empty_4x2.img");
  std::vector<uint8_t> old(40, 0xEE);
  ASSERT_EQ(hux::FileOps::write(file, old.data(), 40, false), 40);
  LogCapture log;
  // The path comes back even though the dump was refused, so a returned name does not tell that a
  // new file was written.
  EXPECT_EQ(debugger()->dumpImage("empty", img, true), file);
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(stripHead(log.single().text),
            "dump " + file + " refused! img " + hux::internal::describeImg(img) +
                " plane 0 row of 8 bytes exceeds its stride 0");
}

// Formats that cannot be dumped end in one of three ways: a warning with the format in decimal, an
// error with it in hexadecimal, or no line. In all of them the .img name is returned and no file
// appears.
TEST_F(ImageDump, FormatsWithoutARawLayout) {
  TestImage image(hux::IMG_FMT_B8G8R8A8, 4, 2, {{16, 32}});
  VImage img = image.img();
  struct Case {
    int format;
    int prio;  // -1: no line
    const char* line;
  };
  const Case cases[] = {
      {hux::IMG_FMT_B8G8R8A8, hux::HUX_PRIO_WARN, "Unsuported format 4"},
      {hux::IMG_FMT_GRAY_FLOAT, hux::HUX_PRIO_WARN, "Unsuported format 25"},
      {hux::IMG_FMT_R16G16B16, hux::HUX_PRIO_WARN, "Unsuported format 4100"},
      {hux::IMG_FMT_YUV, -1, ""},
      {hux::IMG_FMT_UBWC, -1, ""},
      {hux::IMG_FMT_RAW_UNPACKED14C4, hux::HUX_PRIO_ERROR, "Unsupported image format 0x4003"},
      {3, hux::HUX_PRIO_ERROR, "Unsupported image format 0x3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The planes stay the same and just the format number changes, so any difference between the
    // cases comes from the format.
    img.format = c.format;
    for (bool raw : {false, true}) {
      LogCapture log;
      std::string file = debugger()->dumpImage("none", img, raw);
      EXPECT_EQ(file, path("none_4x2.img"));
      EXPECT_FALSE(xamo_test::fileExists(file));
      if (c.prio < 0) {
        EXPECT_EQ(log.size(), 0u);
      } else {
        xamo_test::LogLine line = log.single();
        EXPECT_EQ(line.prio, c.prio);
        EXPECT_EQ(stripHead(line.text), c.line);
      }
    }
  }
}

// As checked here, dumpImg returns 0 for a format it handles, 4 for an unsupported one, and 3 when
// the path is empty or the first plane is null. A 0 does not mean that a file was written, as the
// refused BMP shows.
TEST_F(ImageDump, InternalDumpResultsAndChecks) {
  TestImage image(hux::IMG_FMT_NV12, 4, 2, {{4, 8}, {4, 4}});
  VImage img = image.img();
  LogCapture log;
  EXPECT_EQ(hux::internal::dumpImg(img, path("ok.nv12")), 0);
  img.format = hux::IMG_FMT_B8G8R8A8;  // refused by the BMP writer: still handled
  EXPECT_EQ(hux::internal::dumpImg(img, path("refused.img")), 0);
  img.format = hux::IMG_FMT_RAW_UNPACKED14C4;
  EXPECT_EQ(hux::internal::dumpImg(img, path("unsupported.img")), 4);
  img.format = hux::IMG_FMT_NV12;
  EXPECT_EQ(hux::internal::dumpImg(img, ""), 3);
  // Drops the lines of the calls above, so that the next check sees just the line for the null
  // plane.
  log.clear();
  img.data[0] = nullptr;
  EXPECT_EQ(hux::internal::dumpImg(img, path("null.nv12")), 3);
  EXPECT_EQ(stripHead(log.single().text), "check cond 'img.data[0] && !filePath.empty()' failed!");
  // dumpImage still names the file it would have written.
  EXPECT_EQ(debugger()->dumpImage("null", img, false), path("null_4x2.nv12"));
  EXPECT_FALSE(xamo_test::fileExists(path("null_4x2.nv12")));
}

TEST_F(ImageDump, FilesThatCannotBeWrittenAreReportedOnce) {
  // The stride of 8 for a width of 6 makes this dump go row by row, 4 luma and 2 chroma rows, so a
  // report for each row would show up as several lines.
  TestImage image(hux::IMG_FMT_NV12, 6, 4, {{8, 32}, {8, 16}});
  // A folder that is never created, so the file cannot be opened.
  debugger()->mDumpPath = mDir + "/missing";
  LogCapture log;
  std::string file = debugger()->dumpImage("lost", image.img(), true);
  EXPECT_EQ(file, mDir + "/missing/cam_lost_6x4.nv12");
  EXPECT_FALSE(xamo_test::fileExists(file));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(stripHead(log.single().text),
            "open " + file + " failed! No such file or directory");

  // A device that takes no bytes: one error line, nothing claimed.
  log.clear();
  // The result is 0 although no byte was stored; the failure shows in the log alone. The planned
  // size is 6 * 4 + 6 * 2 = 36 bytes.
  EXPECT_EQ(hux::internal::dumpImg(image.img(), "/dev/full"), 0);
  xamo_test::LogLine line = log.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
  // rfind from position 0 finds just a match at the very start, so this compares the beginning of
  // the line and leaves the reason after it open.
  EXPECT_EQ(stripHead(line.text).rfind("write /dev/full failed! wrote 0 of 36 bytes", 0), 0u)
      << line.text;
}

// Drops root's privileges, which would bypass the permission checks below;
// false when that fails.
bool runAsOrdinaryUser() {
  if (geteuid() != 0) return true;
  const struct passwd* nobody = getpwnam("nobody");
  // The order matters: groups and group id go first, because after setuid the process no longer
  // has the right to change them. setuid called by root also replaces the saved id, so there is no
  // way back. The last test makes sure that the new user is not root too.
  return nobody != nullptr && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
         setuid(nobody->pw_uid) == 0 && geteuid() != 0;
}

// The child's work: 0 when every dump replaced its write-only file, else 1
// after saying what went wrong on stderr.
int dumpIntoWriteOnlyFiles() {
  // Must come before the folder is made, so that the folder and its files belong to the user whose
  // permissions are being tested.
  if (!runAsOrdinaryUser()) {
    fprintf(stderr, "cannot drop root privileges\n");
    return 1;
  }
  // A writable array, because mkdtemp puts the chosen name into it.
  char dir[] = "/tmp/xamo_write_only_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string base = std::string(dir) + "/cam_";
  struct Dump {
    const char* name;
    int format;
    bool raw;
    const char* file;
    size_t size;
  };
  const Dump dumps[] = {
      {"gray", hux::IMG_FMT_GRAY, true, "gray_4x2.gray", 8},  // FileOps::write
      {"nv12", hux::IMG_FMT_NV12, true, "nv12_4x2.nv12", 12},  // plane runs
      {"bmp", hux::IMG_FMT_GRAY, false, "bmp_4x2.bmp", 1086},  // BMP writer
  };
  // What earlier dumps of the same names left: files that the process may
  // write but not read, in a directory it may write but not list.
  for (const Dump& d : dumps) {
    // Mode 0200 does not hinder this first write: the mode given at creation applies to later
    // opens, not to the descriptor returned here.
    int fd = open((base + d.file).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200);
    if (fd < 0 || write(fd, "old", 3) != 3 || close(fd) != 0) return 1;
  }
  // Write and search permission without read: files can be created, replaced and removed by name,
  // but the folder cannot be listed.
  if (chmod(dir, 0300) != 0) return 1;

  uint8_t luma[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t chroma[4] = {9, 10, 11, 12};
  int failures = 0;
  {
    DumpSettings settings(1, dir, "cam");
    LogCapture log;
    for (const Dump& d : dumps) {
      VImage img{};
      img.format = d.format;
      img.width = 4;
      img.height = 2;
      img.data[0] = luma;
      // Set for all three dumps, though just NV12 has a second plane: 8 luma and 4 chroma bytes
      // make its 12.
      img.data[1] = chroma;
      img.stride[0] = img.stride[1] = 4;
      hux::Default::getDebugger()->dumpImage(d.name, img, d.raw);
    }
    // These dumps should log nothing, so each line counts as a failure and is passed on to stderr,
    // where the person running the test can see it.
    for (const xamo_test::LogLine& line : log.lines()) {
      fprintf(stderr, "%s\n", line.text.c_str());
      ++failures;
    }
  }
  chmod(dir, 0700);
  for (const Dump& d : dumps) {
    const std::string path = base + d.file;
    // Whatever mode the dump left, the owner may read the file from here on; with 0200 still in
    // place readFile could not open it.
    chmod(path.c_str(), 0600);
    const std::vector<uint8_t> bytes = readFile(path);
    // The size alone tells a new file from the 3 old bytes. Raw dumps must also start with the
    // luma bytes, while the BMP is checked by size, as its pixels do not come first.
    if (bytes.size() != d.size || (d.raw && memcmp(bytes.data(), luma, sizeof(luma)) != 0)) {
      fprintf(stderr, "%s holds %zu bytes, expected %zu\n", d.file, bytes.size(), d.size);
      ++failures;
    }
    unlink(path.c_str());
  }
  rmdir(dir);
  return failures == 0 ? 0 : 1;
}

// A dump directory may let the process write files without reading them:
// every dump opens its file write-only. Run in a child that gives up root,
// for whom permission checks do not apply.
TEST(ImageDumpPermissions, DumpsReplaceFilesThatMayBeWrittenButNotRead) {
  // In this style the child is forked and runs the statement directly, without starting the test
  // program again.
  testing::FLAGS_gtest_death_test_style = "fast";
  // Root is given up in the child alone, so later tests in this process keep their rights. A child
  // that hangs is ended by the alarm's signal, which is not an exit with code 0 and so fails the
  // test.
  EXPECT_EXIT(
      {
        alarm(30);
        _exit(dumpIntoWriteOnlyFiles());
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
