// SPDX-License-Identifier: Apache-2.0
// BMP files: exact headers, rows that never read past the image, failures,
// and pixels given back by an independent decoder (ffmpeg).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_image.h"
#include "image/bmp_image.h"
#include "image/hux_image_ops.h"
#include "image_test_support.h"

namespace {

using hux::VImage;
using hux::internal::saveBmp;
using hux::internal::writeBmp;
using xamo_test::GuardedBuffer;
using xamo_test::LogCapture;
using xamo_test::readFile;
using xamo_test::stripHead;

// No bounds check is made, so callers assert the size of the file first. The top byte is widened
// to unsigned before its shift because a byte of 0x80 or more, promoted to int, would reach the
// sign bit. Bytes 36 04 00 00 (hex) give 0x436 = 1078.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Fills plane 0 only; value initialisation leaves the other planes null with stride 0. The image
// borrows `data`, so the buffer must outlive every use of the result.
VImage describe(int format, int width, int height, int32_t stride, void* data) {
  VImage img{};
  img.format = format;
  img.width = width;
  img.height = height;
  img.stride[0] = stride;
  img.data[0] = data;
  return img;
}

using BmpWriter = xamo_test::DumpFolder;

TEST_F(BmpWriter, HeaderFieldsOfTheThreeKinds) {
  struct Case {
    const char* label;
    int format, width, height;
    int32_t stride;
    uint32_t fileSize, offBits, bitCount, compression, imageSize;
  };
  // Pixels start at 14 + 40 + 256 x 4 = 1078 where there is a palette, and at 14 + 40 + 16 = 70
  // for gray16 with its masks. File rows are rounded up to 4 bytes: 3 gray bytes take 4, so two
  // rows give 8 and the file 1086; 9 colour bytes take 12, giving 1090.
  const Case cases[] = {
      {"gray 3x2 stride 8", hux::IMG_FMT_GRAY, 3, 2, 8, 1086, 1078, 8, 0, 8},
      {"bgr 3x1", hux::IMG_FMT_B8G8R8, 3, 1, 9, 1090, 1078, 24, 0, 12},
      {"rgb 3x1", hux::IMG_FMT_R8G8B8, 3, 1, 9, 1090, 1078, 24, 0, 12},
      {"gray16 2x2", hux::IMG_FMT_GRAY_U16, 2, 2, 4, 78, 70, 16, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.stride) * c.height, 0x11);
    ASSERT_EQ(saveBmp(file("h.bmp").c_str(),
                      describe(c.format, c.width, c.height, c.stride, pixels.data())),
              0);
    std::vector<uint8_t> b = readFile(file("h.bmp"));
    // Has to be an ASSERT: the field reads below index the vector unchecked and would run off a
    // shorter file.
    ASSERT_EQ(b.size(), c.fileSize);
    // The letters "BM" read as a little-endian number.
    EXPECT_EQ(le16(b, 0), 0x4D42);
    EXPECT_EQ(le32(b, 2), c.fileSize);
    EXPECT_EQ(le16(b, 6), 0);
    EXPECT_EQ(le16(b, 8), 0);
    EXPECT_EQ(le32(b, 10), c.offBits);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(le32(b, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), c.bitCount);
    EXPECT_EQ(le32(b, 30), c.compression);
    EXPECT_EQ(le32(b, 34), c.imageSize);
    // The last four header fields, at 38, 42, 46 and 50 (resolution and colour counts), stay zero.
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u) << at;
    if (c.format == hux::IMG_FMT_GRAY_U16) {
      // Compression 3 means that channel masks follow the header: 5 bits of red, 6 of green, 5 of
      // blue, then a zero word that ends at byte 70, where the pixels begin.
      EXPECT_EQ(le32(b, 54), 0xF800u);
      EXPECT_EQ(le32(b, 58), 0x07E0u);
      EXPECT_EQ(le32(b, 62), 0x001Fu);
      EXPECT_EQ(le32(b, 66), 0u);
    } else {
      // Entry i has its three colours equal to i, so entry 255 is 0x00FFFFFF. The 24-bit files
      // carry this table too, which is why their pixels also start at 1078.
      for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(le32(b, 54 + 4 * i), i * 0x010101u) << i;
    }
  }
}

TEST_F(BmpWriter, RowsAreStoredBottomUpWithTheirPadding) {
  // Gray 3x2, stride 8: each file row is the first 4 bytes of an image row.
  const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
  xamo_test::LogLevel verbose(7);
  LogCapture log;
  const std::string path = file("rows.bmp");
  // The cast only satisfies the void* parameter; the array is const, so the writer may read it but
  // must not write through it.
  VImage img = describe(hux::IMG_FMT_GRAY, 3, 2, 8, const_cast<uint8_t*>(pixels));
  ASSERT_EQ(writeBmp(path.c_str(), img), 0);
  std::vector<uint8_t> b = readFile(path);
  ASSERT_EQ(b.size(), 1086u);
  // The last image row comes first. The padding bytes 14 and 4 are the image's own, since its
  // stride of 8 covers the whole 4-byte file row.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1078, b.end()),
            (std::vector<uint8_t>{11, 12, 13, 14, 1, 2, 3, 4}));
  std::vector<xamo_test::LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(stripHead(lines[0].text),
            "img " + hux::internal::describeImg(img) +
                " pixelSize 8 chanNum 1 bitsPerPixel 8 bytesPerLine 4 dataSize 8 dumpPath " + path);
  EXPECT_EQ(stripHead(lines[1].text),
            "bfHeader: sizeof(bfHeader) 14 flag 4d42 size 1086 offBits 1078");
  EXPECT_EQ(stripHead(lines[2].text),
            "biHeader: sizeof(biHeader) 40 size 40 width 3 height 2 planes 1 bitCount 8");
}

TEST_F(BmpWriter, RedAndBlueAreExchangedForR8G8B8) {
  uint8_t pixel[3] = {10, 20, 30};
  ASSERT_EQ(saveBmp(file("rgb.bmp").c_str(), describe(hux::IMG_FMT_R8G8B8, 1, 1, 3, pixel)), 0);
  std::vector<uint8_t> b = readFile(file("rgb.bmp"));
  ASSERT_EQ(b.size(), 1078u + 4);
  // The trailing 0 is padding: the stride of 3 ends before the 4-byte file row does, so there is
  // no image byte to copy.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1078, b.end()), (std::vector<uint8_t>{30, 20, 10, 0}));
  EXPECT_EQ(pixel[0], 10);  // the caller's image is not changed
}

// Rows shorter than the file row: only the row's own bytes are read (the
// buffer ends at an inaccessible page), the rest of the file row is zero.
TEST_F(BmpWriter, ShortStridesNeverReadPastTheImage) {
  struct Case {
    const char* label;
    int format, width, height;
    int32_t stride;
    size_t rowBytes;  // bytes of each file row
  };
  // Each stride equals the pixel bytes of a row and is not a multiple of 4, so copying a full file
  // row would cross the end of the buffer at the last image row.
  const Case cases[] = {
      {"gray 3x2 packed", hux::IMG_FMT_GRAY, 3, 2, 3, 4},
      {"bgr 3x2 packed", hux::IMG_FMT_B8G8R8, 3, 2, 9, 12},
      {"rgb 5x3 packed", hux::IMG_FMT_R8G8B8, 5, 3, 15, 16},
      {"gray16 3x2 packed", hux::IMG_FMT_GRAY_U16, 3, 2, 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GuardedBuffer buffer(static_cast<size_t>(c.stride) * c.height);
    xamo_test::fillPattern(buffer.data(), buffer.size(), 3);
    ASSERT_EQ(saveBmp(file("short.bmp").c_str(),
                      describe(c.format, c.width, c.height, c.stride, buffer.data())),
              0);
    std::vector<uint8_t> b = readFile(file("short.bmp"));
    const size_t offBits = le32(b, 10);
    ASSERT_EQ(b.size(), offBits + c.rowBytes * c.height);
    for (int r = 0; r < c.height; ++r) {
      // Undoes the bottom-up order: with height 2, image row 0 is found in file row 1.
      const uint8_t* fileRow = b.data() + offBits + c.rowBytes * (c.height - 1 - r);
      const uint8_t* imageRow = buffer.data() + static_cast<size_t>(r) * c.stride;
      const size_t own = std::min(static_cast<size_t>(c.stride), c.rowBytes);
      for (size_t i = 0; i < own; ++i) {
        uint8_t want = imageRow[i];
        // Mirrors the index within its pixel to exchange red and blue: bytes 3, 4, 5 are expected
        // from 5, 4, 3. This stays inside the row because `own` is 15 here, a multiple of 3.
        if (c.format == hux::IMG_FMT_R8G8B8) want = imageRow[i - i % 3 + 2 - i % 3];
        EXPECT_EQ(fileRow[i], want) << "row " << r << " byte " << i;
      }
      for (size_t i = own; i < c.rowBytes; ++i) EXPECT_EQ(fileRow[i], 0) << "row " << r << " byte " << i;
    }
  }
}

TEST_F(BmpWriter, FailuresGive18OrRefuseTheFormat) {
  uint8_t pixels[16] = {};
  VImage gray = describe(hux::IMG_FMT_GRAY, 4, 4, 4, pixels);
  {
    // Each block has its own capture, so the line of one failure cannot be taken for that of the
    // next.
    LogCapture log;
    const std::string missing = mDir + "/no/such/dir/x.bmp";
    EXPECT_EQ(saveBmp(missing.c_str(), gray), 18);
    EXPECT_EQ(stripHead(log.single().text),
              "fopen " + missing + " failed! error No such file or directory");
    EXPECT_EQ(log.single().prio, hux::HUX_PRIO_ERROR);
  }
  {
    // Nothing fits on the device: the file is not whole, so not 0.
    LogCapture log;
    // On Linux this device opens normally but fails writes with "no space left", which reaches the
    // write error rather than the open error tested above.
    EXPECT_EQ(writeBmp("/dev/full", gray), 18);
    xamo_test::LogLine line = log.single();
    EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
    // rfind from position 0 is a prefix test, so whatever follows the byte counts is left open.
    // The total is 1078 + 4 x 4 = 1094.
    EXPECT_EQ(stripHead(line.text).rfind("write /dev/full failed! wrote 0 of 1094 bytes", 0), 0u)
        << line.text;
  }
  {
    LogCapture log;
    VImage rgba = describe(hux::IMG_FMT_B8G8R8A8, 2, 2, 8, pixels);
    EXPECT_EQ(saveBmp(file("rgba.bmp").c_str(), rgba), 4);
    EXPECT_EQ(stripHead(log.single().text), "Unsuported format 4");
    EXPECT_EQ(log.single().prio, hux::HUX_PRIO_WARN);
    EXPECT_FALSE(xamo_test::fileExists(file("rgba.bmp")));
  }
}

// Files beyond the format's 32-bit size fields are refused before anything
// is opened or read: no header with wrapped sizes is ever written.
TEST_F(BmpWriter, ImagesWhoseFileExceedsTheSizeFieldsAreRefused) {
  // Only 16 bytes stand behind descriptors that claim gigabytes, so the refusal has to come before
  // any pixel is touched.
  uint8_t pixels[16] = {};
  struct Case {
    const char* what;
    VImage img;
    long long fileSize;
  };
  // The gray16 pixels alone take 131072 x 32768 = 2^32 bytes, which would wrap to 0 in 32 bits;
  // the 70 bytes before them make 4294967366. The colour rows of 120000 bytes need no padding:
  // 120000 x 40000 + 1078 = 4800001078.
  const Case cases[] = {
      // 1078 + 20 x 214748311 = 2^32 + 2, the smallest Gray file past the limit.
      {"gray just past", describe(hux::IMG_FMT_GRAY, 20, 214748311, 20, pixels), 4294967298LL},
      {"bgr", describe(hux::IMG_FMT_B8G8R8, 40000, 40000, 120000, pixels), 4800001078LL},
      {"rgb, refused before its copy", describe(hux::IMG_FMT_R8G8B8, 40000, 40000, 120000, pixels),
       4800001078LL},
      {"gray16", describe(hux::IMG_FMT_GRAY_U16, 65536, 32768, 131072, pixels), 4294967366LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("huge.bmp");
    LogCapture log;
    EXPECT_EQ(saveBmp(path.c_str(), c.img), 4);
    const std::string expected = "bmp " + path + " refused! img " + hux::internal::describeImg(c.img) +
                                 " needs " + std::to_string(c.fileSize) +
                                 " bytes, the format holds 4294967295";
    EXPECT_EQ(stripHead(log.single().text), expected);
    EXPECT_EQ(log.single().prio, hux::HUX_PRIO_ERROR);
    // The cases share one path, so a file left by any of them would also fail those after it.
    EXPECT_FALSE(xamo_test::fileExists(path));
  }
}

// ---- decoded by ffmpeg ----

// Decodes `path` with ffmpeg into raw pixels of `pixFmt`.
std::vector<uint8_t> decodeWithFfmpeg(const std::string& path, const char* pixFmt) {
  std::string out = path + "." + pixFmt;
  // Raw video output has no header, so the file is nothing but pixels. The -y matters because
  // cases of the same format reuse the output name, and ffmpeg must overwrite it without asking.
  std::string command = std::string("'") + XAMO_FFMPEG + "' -v error -y -i '" + path +
                        "' -f rawvideo -pix_fmt " + pixFmt + " '" + out + "'";
  // A failed decode gives an empty vector, which the caller's size assertion turns into a test
  // failure.
  if (system(command.c_str()) != 0) return {};
  return readFile(out);
}

TEST_F(BmpWriter, AnIndependentDecoderGivesBackThePixels) {
  // A build without ffmpeg fails here instead of skipping, so the check cannot drop out unnoticed.
  ASSERT_STRNE(XAMO_FFMPEG, "") << "ffmpeg is needed (scripts/packages/test-images.txt)";
  struct Case {
    const char* label;
    int format, width, height;
    int32_t stride;
  };
  // Both sides of the file row length are covered: gray width 5 has stride 5 against a file row of
  // 8, while gray width 7 has stride 16 against 8.
  const Case cases[] = {
      {"gray odd width packed", hux::IMG_FMT_GRAY, 5, 3, 5},
      {"gray padded", hux::IMG_FMT_GRAY, 7, 4, 16},
      {"bgr odd width packed", hux::IMG_FMT_B8G8R8, 5, 3, 15},
      {"bgr padded", hux::IMG_FMT_B8G8R8, 6, 2, 24},
      {"rgb odd width", hux::IMG_FMT_R8G8B8, 7, 3, 21},
      {"rgb padded", hux::IMG_FMT_R8G8B8, 4, 5, 16},
      {"gray16 odd width packed", hux::IMG_FMT_GRAY_U16, 3, 2, 6},
      {"gray16 padded", hux::IMG_FMT_GRAY_U16, 5, 3, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GuardedBuffer buffer(static_cast<size_t>(c.stride) * c.height);
    xamo_test::fillPattern(buffer.data(), buffer.size(), 7);
    const std::string path = file(std::string("decode_") + std::to_string(c.format) + ".bmp");
    ASSERT_EQ(saveBmp(path.c_str(), describe(c.format, c.width, c.height, c.stride, buffer.data())),
              0);
    const bool gray16 = c.format == hux::IMG_FMT_GRAY_U16;
    // Gray16 files declare 5-6-5 masks, so asking for rgb565le returns each 16-bit sample
    // unconverted, with all its bits. The other formats are compared as 8-bit red, green, blue.
    std::vector<uint8_t> decoded = decodeWithFfmpeg(path, gray16 ? "rgb565le" : "rgb24");
    const size_t pixelBytes = gray16 ? 2 : 3;
    ASSERT_EQ(decoded.size(), pixelBytes * c.width * c.height);
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* row = buffer.data() + static_cast<size_t>(y) * c.stride;
      for (int x = 0; x < c.width; ++x) {
        // The decoder returns rows top-down and without padding, so the offset uses the width,
        // whereas the source row above uses the stride.
        const uint8_t* got = decoded.data() + pixelBytes * (static_cast<size_t>(y) * c.width + x);
        std::vector<uint8_t> want;
        switch (c.format) {
          case hux::IMG_FMT_GRAY:
            want = {row[x], row[x], row[x]};
            break;
          case hux::IMG_FMT_B8G8R8:
            // The source holds blue first and the decoder returns red first, hence the reversed
            // indices; the R8G8B8 case below keeps its order.
            want = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            break;
          case hux::IMG_FMT_R8G8B8:
            want = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            break;
          default:
            want = {row[2 * x], row[2 * x + 1]};
            break;
        }
        ASSERT_EQ(std::vector<uint8_t>(got, got + pixelBytes), want) << "x " << x << " y " << y;
      }
    }
  }
}

}  // namespace
