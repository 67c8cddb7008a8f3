// SPDX-License-Identifier: Apache-2.0
// The dump viewer against ffmpeg's conversion of the same raw dump, and
// BMP dumps turned back into their exact pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_image.h"
#include "image_test_support.h"

namespace {

using hux::VImage;

// Holds one decoded picture. A default Png, with width 0 and no bytes, is what readPng gives for a
// file it cannot open or decode, so the tests assert the size before they index pixels; otherwise
// rgb would read outside an empty vector.
struct Png {
  int width = 0, height = 0, channels = 0, depth = 0;
  std::vector<uint8_t> bytes;  // rows top-down, 16-bit samples big-endian

  // Pixel (x, y) as RGB, 8-bit.
  std::vector<int> rgb(int x, int y) const {
    // The index counts one byte per sample, which fits 8-bit pictures. With width 5 and three
    // channels, pixel (2, 1) starts at (1 * 5 + 2) * 3 = 21. The 16-bit gray case works out its
    // own index into bytes.
    const size_t at = (static_cast<size_t>(y) * width + x) * channels;
    if (channels == 1) return {bytes[at], bytes[at], bytes[at]};
    return {bytes[at], bytes[at + 1], bytes[at + 2]};
  }
};

// libpng reports a decoding error by jumping back to the setjmp below, which then frees the
// structures and returns false. The caller keeps ownership of the file and closes it. After a
// false result, out may be partly filled.
bool readRows(FILE* file, Png& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // If png is null then info is null too, so the condition ends before png_jmpbuf touches png.
  // Neither pointer is reassigned after setjmp, so both still hold good values for the cleanup
  // after a jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  // Palette and alpha pictures are turned away because the rest of the code knows one or three
  // channels.
  if (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_RGB) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.depth = png_get_bit_depth(png, info);
  out.channels = type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
  // libpng's row size includes the sample depth: five 16-bit gray pixels take 10 bytes.
  const size_t rowBytes = png_get_rowbytes(png, info);
  out.bytes.resize(rowBytes * out.height);
  for (int y = 0; y < out.height; ++y) png_read_row(png, out.bytes.data() + rowBytes * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Png readPng(const std::string& path) {
  Png result;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return result;
  // An error halfway through leaves a size and some rows behind, which could pass for a picture,
  // so the result is reset to the empty one.
  if (!readRows(file, result)) result = Png{};
  fclose(file);
  return result;
}

int run(const std::string& command) {
  int status = system((command + " >/dev/null 2>&1").c_str());
  // Without a normal exit there is no exit code to report; -1 differs from the 0, 1 and 2 that the
  // tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Case labels such as "nv12 padded" end up in file names, so the quotes keep a path with spaces
// one argument. The text must not hold a single quote itself, as that would end the quoting.
std::string shellWord(const std::string& text) { return "'" + text + "'"; }

int viewer(const std::string& args) { return run(shellWord(XAMO_DUMP_VIEWER) + " " + args); }

// A frame with smooth luma and chroma, so that where the two converters
// place chroma samples differs by little.
struct Frame {
  // Both sizes are divisors in the formulas below, so neither may be zero.
  int width, height;
  // For x and r inside the frame the two ramps add at most 149 and 39, so luma stays between 40
  // and 228 and the cast cannot wrap. In a 64x48 frame the last pixel gets 40 + 147 + 39 = 226.
  uint8_t y(int x, int r) const { return static_cast<uint8_t>(40 + x * 150 / width + r * 40 / height); }
  uint8_t u(int x, int r) const { return static_cast<uint8_t>(100 + x * 60 / width + r * 10 / height); }
  uint8_t v(int x, int r) const { return static_cast<uint8_t>(150 - r * 60 / height + x * 10 / width); }
};

class DumpViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp makes gtest skip the test body, so the tests can rely on ffmpeg,
    // the folder and the settings.
    ASSERT_STRNE(XAMO_FFMPEG, "") << "ffmpeg is needed (scripts/packages/test-images.txt)";
    mDir = xamo_test::freshTestDir("image");
    ASSERT_FALSE(mDir.empty());
    // Built here and not as a plain member because it needs the folder made above. Dumps are then
    // named after the folder, the prefix and the label.
    mSettings.reset(new xamo_test::DumpSettings(1, mDir, "v"));
  }
  std::string mDir;
  std::unique_ptr<xamo_test::DumpSettings> mSettings;
};

struct RawCase {
  const char* label;
  int format;
  const char* ffmpegFormat;  // ffmpeg's name of the bytes it is given
  const char* viewerFormat;  // nullptr: from the dump's name
  int width, height;
  int stride;                // first plane, bytes
};

// Fills an image of `format` from `frame`, with `stride` bytes per row of
// the first plane, and gives the planes of the library's dump layout.
VImage build(const RawCase& c, const Frame& frame, std::vector<uint8_t>& storage) {
  const int w = c.width, h = c.height, s = c.stride;
  // Chroma sizes round up, so an odd last column or row still has a sample; 2 * (cw - 1) stays
  // below w, which keeps the frame lookups in range.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  // Three blocks of stride times height are enough for each layout built here. The returned image
  // points into storage, so storage has to outlive it and must not be resized meanwhile.
  storage.assign(static_cast<size_t>(s) * h * 3, 0);
  uint8_t* p0 = storage.data();
  uint8_t* p1 = p0 + static_cast<size_t>(s) * h;
  uint8_t* p2 = p1 + static_cast<size_t>(s) * h;
  VImage img{};
  img.format = c.format;
  img.width = w;
  img.height = h;
  img.data[0] = p0;
  img.stride[0] = s;
  auto put16 = [](uint8_t* at, uint8_t v8) {  // the value in the high bits
    // Repeating the byte fills all 16 bits while the upper eight still read as the 8-bit value: 40
    // (0x28) becomes 0x2828. The two stores below put the low byte first.
    const uint16_t v = static_cast<uint16_t>(v8 << 8 | v8);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
  };
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      switch (c.format) {
        case hux::IMG_FMT_P010:
        case hux::IMG_FMT_P016:
          put16(p0 + r * s + 2 * x, frame.y(x, r));
          break;
        case hux::IMG_FMT_YUYV_422:
        case hux::IMG_FMT_YVYU_422: {
          // Two neighbouring pixels share four bytes. Pixel 5 belongs to pair 2 at offset 8, and
          // its luma goes to byte 2 of the pair because 5 is odd.
          uint8_t* pair = p0 + r * s + 4 * (x / 2);
          pair[(x & 1) ? 2 : 0] = frame.y(x, r);
          const bool yvyu = c.format == hux::IMG_FMT_YVYU_422;
          // Rounding x down to even makes both pixels of a pair write the same chroma, so the
          // second write changes nothing.
          pair[yvyu ? 3 : 1] = frame.u(x & ~1, r);
          pair[yvyu ? 1 : 3] = frame.v(x & ~1, r);
          break;
        }
        default:
          p0[r * s + x] = frame.y(x, r);
          break;
      }
    }
  }
  // The packed 4:2:2 formats already have their chroma from the loop above and fall to the default
  // here, with the later plane pointers left null.
  switch (c.format) {
    case hux::IMG_FMT_NV12:
    case hux::IMG_FMT_NV21:
    case hux::IMG_FMT_YUV_422_SP:
    case hux::IMG_FMT_YVU_422_SP: {
      const bool half = c.format == hux::IMG_FMT_NV12 || c.format == hux::IMG_FMT_NV21;
      const bool vFirst = c.format == hux::IMG_FMT_NV21 || c.format == hux::IMG_FMT_YVU_422_SP;
      for (int r = 0; r < (half ? ch : h); ++r) {
        for (int x = 0; x < cw; ++x) {
          // With half the chroma rows, chroma row 3 stands for frame row 6; with full chroma
          // height the rows match one to one.
          const int fr = half ? 2 * r : r;
          p1[r * s + 2 * x + (vFirst ? 1 : 0)] = frame.u(2 * x, fr);
          p1[r * s + 2 * x + (vFirst ? 0 : 1)] = frame.v(2 * x, fr);
        }
      }
      img.data[1] = p1;
      img.stride[1] = s;
      break;
    }
    case hux::IMG_FMT_I420:
    case hux::IMG_FMT_YV12: {
      const int cs = s / 2;
      // The two formats differ in plane order alone: I420 has U in plane 1, YV12 has V there.
      uint8_t* uPlane = c.format == hux::IMG_FMT_I420 ? p1 : p2;
      uint8_t* vPlane = c.format == hux::IMG_FMT_I420 ? p2 : p1;
      for (int r = 0; r < ch; ++r) {
        for (int x = 0; x < cw; ++x) {
          uPlane[r * cs + x] = frame.u(2 * x, 2 * r);
          vPlane[r * cs + x] = frame.v(2 * x, 2 * r);
        }
      }
      img.data[1] = p1;
      img.data[2] = p2;
      img.stride[1] = img.stride[2] = cs;
      break;
    }
    case hux::IMG_FMT_P010:
    case hux::IMG_FMT_P016:
      for (int r = 0; r < ch; ++r) {
        for (int x = 0; x < cw; ++x) {
          // One chroma pair takes four bytes, U in the first two and V in the next two.
          put16(p1 + r * s + 4 * x, frame.u(2 * x, 2 * r));
          put16(p1 + r * s + 4 * x + 2, frame.v(2 * x, 2 * r));
        }
      }
      img.data[1] = p1;
      img.stride[1] = s;
      break;
    default:
      break;
  }
  return img;
}

// Each case builds a frame, dumps it raw, lets ffmpeg and the viewer each turn the dump into a
// PNG, and compares the two pixel by pixel. The ffmpeg side may need a rearranged copy of the
// dump; the viewer gets the dump as written.
TEST_F(DumpViewer, RawDumpsMatchFfmpegsConversion) {
  // NV12 and NV21 dumps carry their format in the file extension, so the viewer gets no name for
  // them. The others are written as .img and need --format, spelled here in both upper and lower
  // case.
  const RawCase cases[] = {
      {"nv12 padded", hux::IMG_FMT_NV12, "nv12", nullptr, 64, 48, 80},
      {"nv21 packed", hux::IMG_FMT_NV21, "nv21", nullptr, 64, 32, 64},
      {"i420", hux::IMG_FMT_I420, "yuv420p", "I420", 64, 48, 64},
      {"yv12 padded", hux::IMG_FMT_YV12, "yuv420p", "yv12", 48, 32, 64},
      {"yuv 422 sp", hux::IMG_FMT_YUV_422_SP, "yuv422p", "YUV_422_SP", 64, 32, 64},
      {"yvu 422 sp padded", hux::IMG_FMT_YVU_422_SP, "yuv422p", "YVU_422_SP", 48, 32, 64},
      {"yuyv", hux::IMG_FMT_YUYV_422, "yuyv422", "YUYV_422", 64, 32, 128},
      {"yvyu", hux::IMG_FMT_YVYU_422, "yvyu422", "yvyu", 64, 32, 128},
      {"p010", hux::IMG_FMT_P010, "p010le", "P010", 64, 32, 128},
      {"p016", hux::IMG_FMT_P016, "p016le", "p016", 64, 32, 128},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Frame frame{c.width, c.height};
    std::vector<uint8_t> storage;
    VImage img = build(c, frame, storage);
    xamo_test::LogCapture quiet;
    const std::string dump = hux::Default::getDebugger()->dumpImage(c.label, img, true);
    ASSERT_TRUE(xamo_test::fileExists(dump)) << dump;

    std::string input = dump;
    std::string ffmpegSize = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Padded strides: ffmpeg reads packed rows, so it gets the frame at the
    // stride's width and the comparison looks at the first columns.
    const int bytesPerPixel = (c.format == hux::IMG_FMT_YUYV_422 || c.format == hux::IMG_FMT_YVYU_422 ||
                               c.format == hux::IMG_FMT_P010 || c.format == hux::IMG_FMT_P016)
                                  ? 2
                                  : 1;
    // NV12 and NV21 dumps drop the row padding, so ffmpeg gets the true width. The other padded
    // dumps keep it: YV12 at 48x32 with stride 64 is passed as 64x32.
    const bool packedRows = c.format == hux::IMG_FMT_NV12 || c.format == hux::IMG_FMT_NV21;
    if (!packedRows && c.stride != c.width * bytesPerPixel) {
      ffmpegSize = std::to_string(c.stride / bytesPerPixel) + "x" + std::to_string(c.height);
    }
    // ffmpeg reads neither the 4:2:2 semi-planar formats nor YV12: give it
    // the same frame as planar 4:2:2 (chroma pairs split into two planes) or
    // as I420 (the chroma planes swapped).
    if (c.format == hux::IMG_FMT_YUV_422_SP || c.format == hux::IMG_FMT_YVU_422_SP ||
        c.format == hux::IMG_FMT_YV12) {
      std::vector<uint8_t> bytes = xamo_test::readFile(dump);
      const size_t luma = static_cast<size_t>(c.stride) * c.height;
      if (c.format != hux::IMG_FMT_YV12) {
        const bool vFirst = c.format == hux::IMG_FMT_YVU_422_SP;
        std::vector<uint8_t> planar(bytes.begin(), bytes.begin() + luma);
        for (int plane = 0; plane < 2; ++plane) {
          // Walks the interleaved chroma twice, taking every second byte: first all of U, then all
          // of V. When V comes first, U starts at offset 1 and V at offset 0.
          for (size_t i = luma + ((plane == 0) == vFirst ? 1 : 0); i < bytes.size(); i += 2) {
            planar.push_back(bytes[i]);
          }
        }
        bytes.swap(planar);
      } else {
        // Each chroma plane is a quarter of the luma size. With stride 64 and 32 rows, bytes 2048
        // to 2559 change places with bytes 2560 to 3071.
        std::swap_ranges(bytes.begin() + luma, bytes.begin() + luma + luma / 4,
                         bytes.begin() + luma + luma / 4);
      }
      input = dump + ".swapped";
      ASSERT_EQ(hux::FileOps::write(input, bytes.data(), static_cast<long>(bytes.size()), false),
                static_cast<long>(bytes.size()));
    }
    const std::string reference = dump + ".ffmpeg.png";
    // For ffmpeg the options before -i describe the headerless input and those after it the
    // output, so the order of the two -pix_fmt options matters.
    ASSERT_EQ(run(shellWord(XAMO_FFMPEG) + " -v error -y -f rawvideo -pix_fmt " + c.ffmpegFormat +
                  " -s " + ffmpegSize + " -i " + shellWord(input) + " -pix_fmt rgb24 " +
                  shellWord(reference)),
              0);
    const std::string ours = dump + ".png";
    std::string args = shellWord(dump) + " -o " + shellWord(ours);
    if (c.viewerFormat != nullptr) args += std::string(" --format ") + c.viewerFormat;
    ASSERT_EQ(viewer(args), 0);

    Png got = readPng(ours);
    Png want = readPng(reference);
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, c.height);
    ASSERT_EQ(got.channels, 3);
    // The reference can be wider than the frame, because padded rows were passed to ffmpeg as
    // picture columns. The loop below compares the frame's own columns and ignores the rest.
    ASSERT_GE(want.width, c.width);
    int worst = 0;
    double total = 0;
    for (int r = 0; r < c.height; ++r) {
      for (int x = 0; x < c.width; ++x) {
        std::vector<int> a = got.rgb(x, r), b = want.rgb(x, r);
        for (int k = 0; k < 3; ++k) {
          worst = std::max(worst, std::abs(a[k] - b[k]));
          total += std::abs(a[k] - b[k]);
        }
      }
    }
    EXPECT_LE(worst, 6);
    // The average catches a small shift over the whole picture that the limit of 6 per sample
    // would let through. For 64x48 there are 9216 samples, so the differences may add up to 13824.
    EXPECT_LE(total / (3.0 * c.width * c.height), 1.5);
  }
}

TEST_F(DumpViewer, PackedRawAndBmpDumpsGiveTheirExactPixels) {
  struct Case {
    int format;
    bool raw;
    int width, height, stride;
  };
  const Case cases[] = {
      {hux::IMG_FMT_GRAY, true, 7, 5, 8},      {hux::IMG_FMT_GRAY, false, 7, 5, 7},
      {hux::IMG_FMT_B8G8R8, true, 5, 3, 16},   {hux::IMG_FMT_B8G8R8, false, 5, 3, 15},
      {hux::IMG_FMT_R8G8B8, true, 4, 3, 12},   {hux::IMG_FMT_R8G8B8, false, 3, 4, 12},
      {hux::IMG_FMT_GRAY_U16, false, 5, 3, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.raw ? " raw" : " bmp"));
    std::vector<uint8_t> pixels(static_cast<size_t>(c.stride) * c.height);
    // The pattern covers the padding as well, so a row read at the wrong stride picks up bytes
    // that belong elsewhere.
    xamo_test::fillPattern(pixels.data(), pixels.size(), 5);
    VImage img{};
    img.format = c.format;
    img.width = c.width;
    img.height = c.height;
    img.data[0] = pixels.data();
    img.stride[0] = c.stride;
    const std::string dump = hux::Default::getDebugger()->dumpImage("exact", img, c.raw);
    std::string args = shellWord(dump) + " -o " + shellWord(dump + ".png");
    // A raw dump's name gives width and height but not the stride. Five BGR pixels need 15 bytes
    // and the rows here have 16, so the viewer has to be told.
    if (c.raw && c.stride != c.width * (c.format == hux::IMG_FMT_GRAY ? 1 : 3)) {
      args += " --stride " + std::to_string(c.stride);
    }
    ASSERT_EQ(viewer(args), 0);
    Png got = readPng(dump + ".png");
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, c.height);
    for (int r = 0; r < c.height; ++r) {
      const uint8_t* row = pixels.data() + static_cast<size_t>(r) * c.stride;
      for (int x = 0; x < c.width; ++x) {
        if (c.format == hux::IMG_FMT_GRAY_U16) {
          ASSERT_EQ(got.channels, 1);
          ASSERT_EQ(got.depth, 16);
          // PNG rows are packed and store the high byte first, while the source rows follow the
          // stride with the low byte first. Source bytes 0x34 0x12 must come back as 0x12 0x34.
          const size_t at = 2 * (static_cast<size_t>(r) * c.width + x);
          EXPECT_EQ(got.bytes[at] << 8 | got.bytes[at + 1], row[2 * x + 1] << 8 | row[2 * x]);
          continue;
        }
        std::vector<int> want;
        if (c.format == hux::IMG_FMT_GRAY) want = {row[x], row[x], row[x]};
        if (c.format == hux::IMG_FMT_B8G8R8) want = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        if (c.format == hux::IMG_FMT_R8G8B8) want = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        EXPECT_EQ(got.rgb(x, r), want) << "x " << x << " y " << r;
      }
    }
  }
}

TEST_F(DumpViewer, RefusesWhatItCannotRead) {
  std::vector<uint8_t> bytes(100, 0x80);
  // Writes the first size bytes of the shared 100-byte buffer, so size must not exceed 100, and
  // returns the path already quoted for the shell.
  auto make = [&](const std::string& name, size_t size) {
    std::string path = mDir + "/" + name;
    hux::FileOps::write(path, bytes.data(), static_cast<long>(size), false);
    return shellWord(path);
  };
  EXPECT_EQ(viewer(make("a_8x4.img", 48)), 1);                    // .img without --format
  EXPECT_EQ(viewer(make("b_8x4.nv12", 30)), 1);                   // too few bytes for 8x4
  EXPECT_EQ(viewer(make("c.raw", 48)), 1);                        // no size in the name
  EXPECT_EQ(viewer(make("d_8x4.gray", 32) + " --stride 4"), 1);   // stride below the width
  EXPECT_EQ(viewer(make("e_8x4.bmp", 60)), 1);                    // not a BMP file
  EXPECT_EQ(viewer(make("f_8x4.img", 48) + " --format ABGR"), 1);  // unknown format
  // The counterpart to the refusals: the same bytes are accepted once both format and size are
  // given, since NV12 at 8x4 takes 32 + 16 = 48 bytes.
  EXPECT_EQ(viewer(make("g.raw", 48) + " --format nv12 --size 8x4"), 0);
  // A call without arguments has its own exit code, apart from the 1 for a dump that was refused.
  EXPECT_EQ(viewer(""), 2);
}

}  // namespace
