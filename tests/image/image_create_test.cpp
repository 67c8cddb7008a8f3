// SPDX-License-Identifier: Apache-2.0
// Format names, image descriptions, and creating and releasing images on
// the heap and through a pool-backed allocator.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/standin_hooks.h"
#include "hux/hux_debug.h"
#include "hux/hux_image.h"
#include "hux/hux_memory.h"
#include "image/hux_image_ops.h"
#include "image_test_support.h"

namespace {

using hux::VImage;
using hux::internal::createImg;
using hux::internal::deleteImg;
using hux::internal::describeImg;
using hux::internal::formatName;
using hux::internal::ScopedImage;
using xamo_test::LogCapture;
using xamo_test::LogLevel;
using xamo_test::stripHead;

// Compares the whole descriptor byte by byte, so a field that createImg or deleteImg forgot to
// reset shows up even if no test names it.
bool isCleared(const VImage& img) {
  VImage zero{};
  return memcmp(&img, &zero, sizeof(VImage)) == 0;
}

// The formats are written as plain numbers on purpose of the check: a constant that changes its
// value cannot carry its name along unnoticed. Gaps between known values, such as 3, 5 and 10,
// must give UNKNOWN.
TEST(ImageFormats, DisplayNames) {
  const std::pair<int, const char*> cases[] = {
      {1, "B8G8R8"},         {2, "R8G8B8"},          {4, "B8G8R8A8"},    {6, "A8R8G8B8"},
      {7, "R8G8B8A8"},       {8, "I420"},            {9, "Gray"},        {17, "NV12"},
      {18, "NV21"},          {19, "YUV"},            {20, "YV12"},       {21, "GrayS32"},
      {22, "GrayS16"},       {23, "GrayU32"},        {24, "GrayU16"},    {25, "GrayFLOAT"},
      {4096, "B8G8R8_P"},    {4097, "R8G8B8_P"},     {4098, "R16G16B16_P"},
      {4099, "R12G12B12P_P"}, {4100, "R16G16B16"},   {4352, "YUV_422_SP"},
      {4353, "YVU_422_SP"},  {4354, "YUYV_422"},     {4355, "YVYU_422"}, {8193, "P010"},
      {8194, "P016"},        {8195, "UBWC"},         {16387, "RawUnpacked14C4"},
      {0, "UNKNOWN"},        {3, "UNKNOWN"},         {5, "UNKNOWN"},     {10, "UNKNOWN"},
      {16, "UNKNOWN"},       {-1, "UNKNOWN"},        {0x1005, "UNKNOWN"},
  };
  for (const auto& [format, name] : cases) {
    SCOPED_TRACE(format);
    EXPECT_EQ(formatName(format), name);
  }
}

TEST(ImageFormats, DescriptionFillsTheFixedTextAndStaysWithin127Characters) {
  VImage img{};
  img.format = hux::IMG_FMT_NV12;
  img.width = 640;
  img.height = 48;
  img.stride[0] = 704;
  // The addresses are just printed and not followed, so made-up values will do.
  img.data[0] = reinterpret_cast<void*>(0x1000);
  img.data[1] = nullptr;
  char expected[128];
  snprintf(expected, sizeof(expected), "wid %4d hei %4d str %4d data %p %p fmt %s", 640, 48, 704,
           img.data[0], img.data[1], "NV12");
  EXPECT_EQ(describeImg(img), expected);

  // The longest text the fields can produce. With 64-bit pointers, three numbers of 11 characters,
  // two pointers of 18 and the 15-character format name come to 110 with the fixed words, which
  // leaves room below 127.
  img.width = img.height = img.stride[0] = INT32_MIN;
  img.data[0] = img.data[1] = reinterpret_cast<void*>(UINTPTR_MAX);
  img.format = hux::IMG_FMT_RAW_UNPACKED14C4;
  std::string longest = describeImg(img);
  EXPECT_LE(longest.size(), 127u);
  // Searching backwards from position 0 can match at the start alone, so this checks the prefix.
  EXPECT_EQ(longest.rfind("wid -2147483648 hei -2147483648 str -2147483648 data ", 0), 0u);
}

// Expected result of creating one image. Entries beyond the number of planes stay zero and are not
// read, because the test handles the remaining descriptor slots separately.
struct LayoutCase {
  int format;
  int width;
  int height;
  int planes;
  int32_t strides[3];
  int64_t offsets[3];  // of each plane from plane 0
  int dataSize;
};

TEST(ImageCreate, PlaneLayouts) {
  // Strides are the row's bytes rounded up to a multiple of 8: five P010 pixels are 10 bytes and
  // get 16. NV12 at 10x5 has 16 * 5 = 80 bytes of luma and 16 * 3 = 48 of chroma, together 128.
  // I420 at 16x16 has 256 bytes of luma and 16 * 4 = 64 for each chroma plane, together 384.
  const LayoutCase cases[] = {
      {hux::IMG_FMT_NV12, 10, 5, 2, {16, 16}, {0, 80}, 128},
      {hux::IMG_FMT_I420, 16, 16, 3, {16, 16, 16}, {0, 256, 320}, 384},
      {hux::IMG_FMT_GRAY, 8, 2, 1, {8}, {0}, 16},
      {hux::IMG_FMT_GRAY, 9, 2, 1, {16}, {0}, 32},
      {hux::IMG_FMT_R12G12B12P_P, 5, 2, 3, {8, 8, 8}, {0, 16, 32}, 48},
      {hux::IMG_FMT_YUV_422_SP, 8, 4, 2, {8, 8}, {0, 32}, 64},
      // Odd heights round the chroma rows up: q = 2 for 5 rows, c = 2 for 3.
      {hux::IMG_FMT_YV12, 8, 5, 3, {8, 8, 8}, {0, 40, 56}, 72},
      {hux::IMG_FMT_P010, 5, 3, 2, {16, 16}, {0, 48}, 80},
      {hux::IMG_FMT_B8G8R8, 3, 1, 1, {16}, {0}, 16},
      {hux::IMG_FMT_R16G16B16, 4, 1, 1, {24}, {0}, 24},
      {hux::IMG_FMT_GRAY_U32, 3, 2, 1, {16}, {0}, 32},
      {hux::IMG_FMT_YUYV_422, 3, 2, 1, {8}, {0}, 16},
  };
  // The two lines checked for each image have verbose priority, so the level has to let them
  // through.
  LogLevel verbose(7);
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(formatName(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    LogCapture log;
    // Left uninitialised, so createImg itself has to set the fields that are checked below, the
    // unused planes included.
    VImage img;
    ASSERT_EQ(createImg(nullptr, c.width, c.height, c.format, img), 0);
    EXPECT_EQ(img.format, c.format);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    const uint8_t* base = static_cast<const uint8_t*>(img.data[0]);
    for (int i = 0; i < 4; ++i) {
      // The descriptor has four slots but the case arrays have three entries. This condition also
      // keeps the fourth index away from them.
      if (i < c.planes) {
        EXPECT_EQ(img.stride[i], c.strides[i]) << "plane " << i;
        EXPECT_EQ(static_cast<const uint8_t*>(img.data[i]) - base, c.offsets[i]) << "plane " << i;
      } else {
        EXPECT_EQ(img.data[i], nullptr) << "plane " << i;
        EXPECT_EQ(img.stride[i], 0) << "plane " << i;
      }
    }
    // The whole buffer is usable (a smaller one faults under ASan).
    memset(img.data[0], 0x5A, static_cast<size_t>(c.dataSize));
    // The lines are copied before deleteImg runs, because deleting a live image at this level logs
    // a line too and would upset the count.
    std::vector<xamo_test::LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    char head[200];
    // A null allocator is printed as (nil), which is how glibc formats a null pointer with %p.
    snprintf(head, sizeof(head),
             "createImg memAlloctor (nil) width %d height %d format 0x%x stride %d scanline %d "
             "planeNum %d dataSize %d",
             c.width, c.height, c.format, c.strides[0], c.height, c.planes, c.dataSize);
    EXPECT_EQ(stripHead(lines[0].text), head);
    EXPECT_EQ(lines[0].prio, hux::HUX_PRIO_VERBOSE);
    char withData[240];
    snprintf(withData, sizeof(withData), "%s data %p", head, img.data[0]);
    EXPECT_EQ(stripHead(lines[1].text), withData);
    EXPECT_EQ(deleteImg(nullptr, img), 0);
    EXPECT_TRUE(isCleared(img));
  }
}

TEST(ImageCreate, RefusedImagesLeaveTheDescriptorClearedWithOneLine) {
  struct Case {
    int format, width, height;
    const char* line;
  };
  // Formats without a layout report zero planes and a zero stride, while known formats report what
  // was computed before the refusal. A stride too large for 32 bits is shown as 2147483647. For
  // NV12 at 65536x30000 the luma takes 1966080000 bytes and still fits; 983040000 bytes of chroma
  // push the total over the limit.
  const Case cases[] = {
      {hux::IMG_FMT_YUV, 8, 8,
       "unsupported format! format 0x13 width 8 height 8 planeNum 0 stride 0 scanline 0"},
      {hux::IMG_FMT_UBWC, 8, 8,
       "unsupported format! format 0x2003 width 8 height 8 planeNum 0 stride 0 scanline 0"},
      {hux::IMG_FMT_RAW_UNPACKED14C4, 8, 8,
       "unsupported format! format 0x4003 width 8 height 8 planeNum 0 stride 0 scanline 0"},
      {3, 8, 8, "unsupported format! format 0x3 width 8 height 8 planeNum 0 stride 0 scanline 0"},
      {hux::IMG_FMT_NV12, 0, 4,
       "unsupported format! format 0x11 width 0 height 4 planeNum 2 stride 0 scanline 4"},
      {hux::IMG_FMT_I420, 4, 0,
       "unsupported format! format 0x8 width 4 height 0 planeNum 3 stride 8 scanline 0"},
      // Negative sizes.
      {hux::IMG_FMT_GRAY, -8, 2,
       "unsupported format! format 0x9 width -8 height 2 planeNum 1 stride -8 scanline 2"},
      {hux::IMG_FMT_GRAY, 8, -2,
       "unsupported format! format 0x9 width 8 height -2 planeNum 1 stride 8 scanline -2"},
      // Buffers beyond the 32-bit size: 2^31 bytes of gray; 3 x 2^30 bytes
      // of colour whose stride alone wraps a 32-bit product; chroma that
      // pushes a fitting luma plane over.
      {hux::IMG_FMT_GRAY, 65536, 32768,
       "unsupported format! format 0x9 width 65536 height 32768 planeNum 1 stride 65536 "
       "scanline 32768"},
      {hux::IMG_FMT_B8G8R8, 1 << 30, 1,
       "unsupported format! format 0x1 width 1073741824 height 1 planeNum 1 stride 2147483647 "
       "scanline 1"},
      {hux::IMG_FMT_NV12, 65536, 30000,
       "unsupported format! format 0x11 width 65536 height 30000 planeNum 2 stride 65536 "
       "scanline 30000"},
      {hux::IMG_FMT_R16G16B16, 0x7FFFFFF8, 1,
       "unsupported format! format 0x1004 width 2147483640 height 1 planeNum 1 stride "
       "2147483647 scanline 1"},
      // A plane whose size does not even fit 64 bits (6 x 2^31 x 2^31).
      {hux::IMG_FMT_R16G16B16, INT_MAX, INT_MAX,
       "unsupported format! format 0x1004 width 2147483647 height 2147483647 planeNum 1 stride "
       "2147483647 scanline 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    VImage img;
    // Filled with a non-zero byte so that the cleared check below passes just when createImg
    // really writes the descriptor on failure.
    memset(&img, 0xA5, sizeof(img));
    // The result 4 stands for a refused format or size; a failed allocation gives 5 and success 0.
    EXPECT_EQ(createImg(nullptr, c.width, c.height, c.format, img), 4);
    EXPECT_TRUE(isCleared(img));
    xamo_test::LogLine line = log.single();
    EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
    EXPECT_EQ(stripHead(line.text), c.line);
  }
}

TEST(ImageCreate, EveryCreatableFormatRefusesAZeroSize) {
  // The named formats apart from YUV (19), UBWC (8195) and RawUnpacked14C4 (16387), which
  // createImg refuses at any size.
  const int creatable[] = {1, 2, 4, 6, 7, 8, 9, 17, 18, 20, 21, 22, 23, 24, 25, 4096, 4097,
                           4098, 4099, 4100, 4352, 4353, 4354, 4355, 8193, 8194};
  for (int format : creatable) {
    SCOPED_TRACE(formatName(format));
    VImage img;
    LogCapture log;
    EXPECT_EQ(createImg(nullptr, 0, 4, format, img), 4);
    EXPECT_EQ(createImg(nullptr, 4, 0, format, img), 4);
    EXPECT_TRUE(isCleared(img));
    // Counted before the successful call: each refusal logs exactly one line.
    EXPECT_EQ(log.size(), 2u);
    // The smallest valid image shows that the refusals above came from the zero and not from the
    // format.
    EXPECT_EQ(createImg(nullptr, 1, 1, format, img), 0);
    deleteImg(nullptr, img);
  }
}

// A failed createImg leaves a cleared descriptor, so callers can pass it to deleteImg without
// checking first. Verbose level is set because a real release would log a line there.
TEST(ImageCreate, DeletingAClearedDescriptorDoesNothing) {
  LogLevel verbose(7);
  LogCapture log;
  VImage img{};
  EXPECT_EQ(deleteImg(nullptr, img), 0);
  EXPECT_TRUE(isCleared(img));
  EXPECT_EQ(log.size(), 0u);
}

// A heap-only allocator and one on a pool handle (the host pool accepts any
// non-null handle): buffers come from and go back to the same place.
class PoolImage : public ::testing::Test {
 protected:
  // The tests expect exact call counts, such as one MemPoolFree, so each one starts from fresh
  // counters and leaves none behind.
  void SetUp() override { ASSERT_TRUE(poolLib.resetCalls()); }
  void TearDown() override { poolLib.resetCalls(); }

  // The pool stand-in, opened here if the allocator has not yet.
  const xamo_test::StandIn poolLib = xamo_test::StandIn::memPool(xamo_test::IfNotLoaded::Load);

  // Serves as the pool handle through its address; the value is not used by the tests.
  int poolHandle = 0;
  // The two texts come back as name and tag in the recorded allocation call, which the first test
  // checks.
  hux::MemAlloctor pool{&poolHandle, "img", "test"};
};

TEST_F(PoolImage, CreateAndDeleteGoThroughThePool) {
  // Buffers are compared with this starting count and not with zero, so buffers held elsewhere do
  // not disturb the result.
  const int before = poolLib.count("outstanding_buffers");
  LogLevel verbose(7);
  VImage img;
  ASSERT_EQ(createImg(&pool, 10, 5, hux::IMG_FMT_NV21, img), 0);
  EXPECT_EQ(poolLib.count("outstanding_buffers"), before + 1);
  std::string text = poolLib.lastCall("MemPoolAlloc");
  EXPECT_NE(text.find("size=128 name=img tag=test flag=0"), std::string::npos) << text;
  // Touches the full 128 bytes asked for, which are 16 * 5 of luma and 16 * 3 of chroma.
  memset(img.data[0], 0, 128);

  // deleteImg clears the descriptor, but the expected log line describes the image as it was. The
  // copy supplies the old pointers for printing; the released buffer is not read through it.
  VImage copy = img;
  // Started after createImg, whose own verbose lines would otherwise make the single-line check
  // fail.
  LogCapture log;
  EXPECT_EQ(deleteImg(&pool, img), 0);
  EXPECT_TRUE(isCleared(img));
  EXPECT_EQ(poolLib.count("outstanding_buffers"), before);
  EXPECT_EQ(poolLib.calls("MemPoolFree"), 1);
  EXPECT_EQ(poolLib.count("bad_frees"), 0);
  xamo_test::LogLine line = log.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_VERBOSE);
  char expected[256];
  snprintf(expected, sizeof(expected), "deleteImg memAlloctor %p img %s",
           static_cast<void*>(&pool), describeImg(copy).c_str());
  EXPECT_EQ(stripHead(line.text), expected);
}

TEST_F(PoolImage, AllocationFailureGives5AndAClearedDescriptor) {
  // Makes one coming MemPoolAlloc call fail, so the later path inside createImg is reached with a
  // valid format and size.
  ASSERT_TRUE(poolLib.failNext("MemPoolAlloc", 1, -12));
  LogCapture log;
  VImage img;
  memset(&img, 0xA5, sizeof(img));
  EXPECT_EQ(createImg(&pool, 8, 2, hux::IMG_FMT_GRAY, img), 5);
  EXPECT_TRUE(isCleared(img));
  xamo_test::LogLine line = log.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
  char expected[160];
  // The size in the message is 16: one row of 8 gray pixels times two rows.
  snprintf(expected, sizeof(expected), "malloc memory failed! memAlloctor %p dataSize %d",
           static_cast<void*>(&pool), 16);
  EXPECT_EQ(stripHead(line.text), expected);
}

// Covers three lifetimes in turn: an image that was allocated, one whose allocation failed and one
// refused for its size. The call counters are not reset in between, so the last check sees the
// frees of all three.
TEST_F(PoolImage, ScopedImageReleasesThroughItsAllocatorOnlyWhenAllocated) {
  const int before = poolLib.count("outstanding_buffers");
  {
    ScopedImage scoped(&pool, 9, 2, hux::IMG_FMT_GRAY);
    ASSERT_TRUE(scoped.allocated());
    // A copy of the descriptor; the buffer still belongs to scoped and is released when the block
    // ends.
    VImage img = scoped.image();
    EXPECT_EQ(img.format, hux::IMG_FMT_GRAY);
    EXPECT_EQ(img.width, 9);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.stride[0], 16);
    EXPECT_EQ(img.data[1], nullptr);
    EXPECT_EQ(img.stride[1], 0);
    EXPECT_EQ(poolLib.count("outstanding_buffers"), before + 1);
  }
  // Checked after the closing brace because the destructor is what gives the buffer back.
  EXPECT_EQ(poolLib.count("outstanding_buffers"), before);
  EXPECT_EQ(poolLib.calls("MemPoolFree"), 1);

  ASSERT_TRUE(poolLib.failNext("MemPoolAlloc", 1, -12));
  {
    LogCapture log;
    ScopedImage failed(&pool, 9, 2, hux::IMG_FMT_GRAY);
    EXPECT_FALSE(failed.allocated());
    EXPECT_TRUE(isCleared(failed.image()));
  }
  {
    ScopedImage refused(&pool, 0, 2, hux::IMG_FMT_GRAY);
    EXPECT_FALSE(refused.allocated());
  }
  // Still one free, the one from the first block: the destructors of the failed and the refused
  // image had nothing to release and must not call the pool.
  EXPECT_EQ(poolLib.calls("MemPoolFree"), 1);
}

}  // namespace
