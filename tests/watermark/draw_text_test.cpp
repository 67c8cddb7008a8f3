// SPDX-License-Identifier: Apache-2.0
// Watermark text: layout, ink, the turned variant, refusals, and agreement
// with the straightforward algorithm (turn the plane, draw, turn it back).
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "image/hux_font_8x16.h"
#include "image/hux_image_ops.h"
#include "watermark/frames.h"
#include "watermark/reference_text.h"

namespace {

using hux::VImage;
using hux::VPoint;
using hux::internal::drawText;
using hux::internal::kFont8x16;
using xamo_test::GuardedFrame;

// Expected luma of a frame after glyph `code` is drawn with `ink` into the
// cell whose top-left pixel (in the plane the text is laid out on) is
// (top, left). `turned`: that plane is the luma turned counter-clockwise.
// Pixels outside that plane are left out.
void stampGlyph(GuardedFrame& expected, unsigned char code, int top, int left, int scale,
                uint8_t ink, bool turned = false) {
  const int block = 2 * scale;
  const int planeWidth = turned ? expected.height() : expected.width();
  const int planeHeight = turned ? expected.width() : expected.height();
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 8; ++k) {
      if ((kFont8x16[code][r] & (0x80 >> k)) == 0) continue;
      for (int y = top + block * r; y < top + block * (r + 1); ++y)
        for (int x = left + block * k; x < left + block * (k + 1); ++x) {
          if (y >= planeHeight || x >= planeWidth) continue;
          if (turned) {
            expected.at(x, expected.width() - 1 - y) = ink;
          } else {
            expected.at(y, x) = ink;
          }
        }
    }
}

TEST(WatermarkFont, FixedRowsBlankGlyphsAndInkForPrintables) {
  const uint8_t a[16] = {0x00, 0x00, 0x00, 0x10, 0x10, 0x18, 0x28, 0x28,
                         0x24, 0x3C, 0x44, 0x42, 0x42, 0xE7, 0x00, 0x00};
  const uint8_t zero[16] = {0x00, 0x00, 0x00, 0x18, 0x24, 0x42, 0x42, 0x42,
                            0x42, 0x42, 0x42, 0x42, 0x24, 0x18, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(kFont8x16[static_cast<unsigned char>('A')], a, 16));
  EXPECT_EQ(0, std::memcmp(kFont8x16[static_cast<unsigned char>('0')], zero, 16));
  for (int code = 0; code < 128; ++code) {
    SCOPED_TRACE(code);
    int ink = 0;
    for (int r = 0; r < 16; ++r) ink += __builtin_popcount(kFont8x16[code][r]);
    if (code <= 32 || code == 127) {
      EXPECT_EQ(0, ink);
    } else {
      EXPECT_GT(ink, 0);
    }
  }
}

// One glyph on a uniform frame: the ink value, the size of the blocks and
// the cell's place; everything else (chroma, padding, guards) stays.
TEST(WatermarkDraw, GlyphBlocksTakeTheInkOppositeTheBackground) {
  struct Case {
    uint8_t background;
    int scale;
    VPoint point;
    uint8_t ink;
  };
  const Case cases[] = {
      {0, 1, {0, 0}, 255},   {255, 1, {0, 0}, 0},   {0, 2, {10, 6}, 255},
      {127, 3, {3, 1}, 255}, {128, 3, {3, 1}, 0},   {200, 4, {17, 29}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "background " << int(c.background) << " scale " << c.scale);
    GuardedFrame frame(150, 170, 160);
    frame.fill(c.background);
    GuardedFrame expected = frame;
    stampGlyph(expected, 'A', c.point.y, c.point.x, c.scale, c.ink);
    VImage img = frame.image();
    ASSERT_EQ(0, drawText(img, "A", c.point, c.scale, false));
    EXPECT_EQ(expected.bytes(), frame.bytes());
  }
}

// The ink of each character depends on the pixels under its own cell.
TEST(WatermarkDraw, InkIsChosenPerCell) {
  GuardedFrame frame(64, 40, 64);
  frame.fill(0);
  for (int r = 0; r < 40; ++r) std::memset(&frame.at(r, 16), 255, 16);  // second cell bright
  GuardedFrame expected = frame;
  stampGlyph(expected, 'H', 0, 0, 1, 255);
  stampGlyph(expected, 'H', 0, 16, 1, 0);
  stampGlyph(expected, 'H', 0, 32, 1, 255);
  VImage img = frame.image();
  ASSERT_EQ(0, drawText(img, "HHH", {0, 0}, 1, false));
  EXPECT_EQ(expected.bytes(), frame.bytes());
}

// Where each character lands: line feeds, line pitch 32s + 16, wraps, text
// dropped after the last line, bytes without a glyph and the end of text.
TEST(WatermarkDraw, LayoutOfLinesAndCells) {
  struct Placed {
    char code;
    int top, left;
  };
  struct Case {
    const char* name;
    std::string text;
    int width, height, scale;
    VPoint point;
    std::vector<Placed> placed;
  };
  const Case cases[] = {
      {"line feed", "AB\nC", 100, 120, 1, {0, 0}, {{'A', 0, 0}, {'B', 0, 16}, {'C', 48, 0}}},
      {"pitch at scale 2", "A\nB", 100, 200, 2, {0, 0}, {{'A', 0, 0}, {'B', 80, 0}}},
      {"origin", "A\nB", 100, 200, 1, {5, 7}, {{'A', 7, 5}, {'B', 55, 5}}},
      {"wrap", "ABC", 40, 100, 1, {0, 0}, {{'A', 0, 0}, {'B', 0, 16}, {'C', 48, 0}}},
      {"dropped after the last line", "AB\nC", 40, 70, 1, {0, 0}, {{'A', 0, 0}, {'B', 0, 16}}},
      {"wrap past the last line", "ABC", 40, 60, 1, {0, 0}, {{'A', 0, 0}, {'B', 0, 16}}},
      {"last line ends within the plane", "A\nB\nC", 40, 80, 1, {0, 0}, {{'A', 0, 0}, {'B', 48, 0}}},
      {"byte above 127 takes a blank cell", "\xC3" "A", 60, 40, 1, {0, 0}, {{'A', 0, 16}}},
      {"zero byte ends the text", std::string("A\0B", 3), 60, 40, 1, {0, 0}, {{'A', 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedFrame frame(c.width, c.height, c.width + 3);
    frame.fill(10);
    GuardedFrame expected = frame;
    for (const Placed& p : c.placed) stampGlyph(expected, p.code, p.top, p.left, c.scale, 255);
    VImage img = frame.image();
    ASSERT_EQ(0, drawText(img, c.text, c.point, c.scale, false));
    EXPECT_EQ(expected.bytes(), frame.bytes());
  }
}

// A coordinate outside the plane is taken as 0; with `rotate` the bounds are
// those of the turned plane (the image's height is its width).
TEST(WatermarkDraw, PointOutsideThePlaneClampsToItsEdge) {
  struct Case {
    VPoint point;
    bool rotate;
    int top, left;  // cell origin in the plane the text is laid out on
  };
  const Case cases[] = {
      {{-5, 9}, false, 9, 0},     {{640, 9}, false, 9, 0},  {{7, -1}, false, 0, 7},
      {{7, 480}, false, 0, 7},    {{-1, -1}, false, 0, 0},  {{500, 9}, true, 9, 0},
      {{479, 639}, true, 639, 479}, {{20, 640}, true, 0, 20}, {{20, 600}, true, 600, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.point.x << "," << c.point.y << " rotate "
                                    << c.rotate);
    GuardedFrame frame(640, 480, 648);
    frame.fill(30);
    GuardedFrame expected = frame;
    stampGlyph(expected, 'W', c.top, c.left, 1, 255, c.rotate);
    VImage img = frame.image();
    ASSERT_EQ(0, drawText(img, "W", c.point, 1, c.rotate));
    EXPECT_EQ(expected.bytes(), frame.bytes());
  }
}

// With `rotate` the text runs down the image, letters turned clockwise, lines
// moving left; every pixel outside the cells keeps its value.
TEST(WatermarkDraw, TurnedTextRunsDownTheImage) {
  GuardedFrame frame(640, 480, 640);
  frame.fill(0);
  GuardedFrame expected = frame;
  // Turned plane: 480 wide, 640 high. "AB\nC" from (x 10, y 20), scale 1.
  stampGlyph(expected, 'A', 20, 10, 1, 255, true);
  stampGlyph(expected, 'B', 20, 26, 1, 255, true);
  stampGlyph(expected, 'C', 68, 10, 1, 255, true);
  VImage img = frame.image();
  ASSERT_EQ(0, drawText(img, "AB\nC", {10, 20}, 1, true));
  EXPECT_EQ(expected.bytes(), frame.bytes());
  // The apex of 'A' (glyph row 3, bit 3) faces the right edge: turned-plane
  // row 20 + 6, column 10 + 6 is luma row 16, column 639 - 26.
  EXPECT_EQ(255, frame.at(16, 639 - 26));
}

TEST(WatermarkDraw, ScaleBelowOneChangesNothing) {
  for (int scale : {0, -2}) {
    for (bool rotate : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " rotate " << rotate);
      GuardedFrame frame(33, 21, 40);
      frame.fill(0);
      const std::vector<uint8_t> before = frame.bytes();
      VImage img = frame.image();
      EXPECT_EQ(0, drawText(img, "ABC", {0, 0}, scale, rotate));
      EXPECT_EQ(before, frame.bytes());
    }
  }
}

TEST(WatermarkDraw, RefusesWhatIsNotAnNv12OrNv21Frame) {
  GuardedFrame frame(32, 40, 32);
  frame.fill(0);
  struct Case {
    const char* name;
    VImage img;
    std::string text;
  };
  VImage good = frame.image();
  VImage gray = good;
  gray.format = hux::IMG_FMT_GRAY;
  VImage noChroma = good;
  noChroma.data[1] = nullptr;
  VImage noLuma = good;
  noLuma.data[0] = nullptr;
  VImage shortStride = good;
  shortStride.stride[0] = 31;
  VImage shortBottomUp = good;
  shortBottomUp.data[0] = &frame.at(39, 0);
  shortBottomUp.stride[0] = -31;
  VImage negativeWidth = good;
  negativeWidth.width = -4;
  VImage negativeHeight = good;
  negativeHeight.height = -40;
  VImage belowAddressZero = good;
  belowAddressZero.data[0] = reinterpret_cast<void*>(uintptr_t{64});
  belowAddressZero.stride[0] = -32;
  const Case cases[] = {
      {"gray", gray, "A"},
      {"null chroma", noChroma, "A"},
      {"null luma", noLuma, "A"},
      {"empty text", good, ""},
      {"stride below width", shortStride, "A"},
      {"bottom-up stride below width", shortBottomUp, "A"},
      {"negative width", negativeWidth, "A"},
      {"negative height", negativeHeight, "A"},
      {"bottom-up plane reaching below address 0", belowAddressZero, "A"},
  };
  const std::vector<uint8_t> before = frame.bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xamo_test::LogCapture capture;
    EXPECT_EQ(3, drawText(c.img, c.text, {0, 0}, 1, true));
    const auto lines = capture.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(hux::HUX_PRIO_ERROR, lines[0].prio);
    EXPECT_EQ("invalid param!", xamo_test::stripHead(lines[0].text));
    char described[256];
    snprintf(described, sizeof(described), "img wid %4d hei %4d str %4d data %p %p text %s",
             c.img.width, c.img.height, c.img.stride[0], c.img.data[0], c.img.data[1],
             c.text.c_str());
    EXPECT_EQ(hux::HUX_PRIO_ERROR, lines[1].prio);
    EXPECT_EQ(described, xamo_test::stripHead(lines[1].text));
  }
  EXPECT_EQ(before, frame.bytes());
}

// The turned copy the drawing is defined on cannot exist for an empty frame
// or one whose copy would not fit the 32-bit image size.
TEST(WatermarkDraw, FrameWithoutATurnedCopyGivesNoMemory) {
  GuardedFrame frame(32, 40, 32);
  struct Case {
    int width, height, stride;
  };
  const Case cases[] = {{0, 40, 32}, {32, 0, 32}, {65536, 40000, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    VImage img = frame.image();
    img.width = c.width;
    img.height = c.height;
    img.stride[0] = c.stride;
    xamo_test::LogCapture capture;
    EXPECT_EQ(5, drawText(img, "A", {0, 0}, 1, false));
    EXPECT_EQ("createImage failed!", xamo_test::stripHead(capture.single().text));
    EXPECT_EQ(hux::HUX_PRIO_ERROR, capture.single().prio);
  }
}

TEST(WatermarkDebugger, DrawsOnlyWhileDumpsAreOn) {
  hux::Debugger debugger;
  GuardedFrame frame(64, 64, 64, hux::IMG_FMT_NV21);
  frame.fill(0);
  const std::vector<uint8_t> before = frame.bytes();
  VImage img = frame.image();

  debugger.mDumpLevel = 0;
  EXPECT_EQ(0, debugger.addWatermark("A", img, {0, 0}, 1, false));
  EXPECT_EQ(0, debugger.addWatermark("", img, {0, 0}, 1, false));  // not even checked
  EXPECT_EQ(before, frame.bytes());

  debugger.mDumpLevel = 1;
  GuardedFrame expected = frame;
  stampGlyph(expected, 'A', 0, 0, 1, 255);
  EXPECT_EQ(0, debugger.addWatermark("A", img, {0, 0}, 1, false));
  EXPECT_EQ(expected.bytes(), frame.bytes());
  EXPECT_EQ(3, debugger.addWatermark("", img, {0, 0}, 1, false));
}

std::string randomText(std::mt19937& rng) {
  static const char kAlphabet[] = "AZaz09 .:-_/[]{}gjpqy@#\n\n";
  std::uniform_int_distribution<int> length(1, 40);
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 2);
  std::uniform_int_distribution<int> kind(0, 29);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    const int k = kind(rng);
    if (k == 0) {
      text.push_back(static_cast<char>(byte(rng)));  // any byte: above 127, zero, controls
    } else {
      text.push_back(kAlphabet[pick(rng)]);
    }
  }
  return text;
}

// Swaps luma rows r and height - 1 - r, padding included: a top-down frame
// becomes the bottom-up layout of the same picture and back.
void mirrorRows(GuardedFrame& frame) {
  std::vector<uint8_t> row(static_cast<size_t>(frame.stride()));
  for (int r = 0, s = frame.height() - 1; r < s; ++r, --s) {
    std::memcpy(row.data(), &frame.at(r, 0), row.size());
    std::memcpy(&frame.at(r, 0), &frame.at(s, 0), row.size());
    std::memcpy(&frame.at(s, 0), row.data(), row.size());
  }
}

// Random frames, texts, points and scales, both orientations, top-down and
// bottom-up (data[0] at the top row, the last in memory, and a negative
// stride): the result is byte for byte that of turning, drawing and turning
// back the picture stored top-down, and no byte outside the luma plane
// (chroma, row padding, guards) changes.
TEST(WatermarkDraw, MatchesTheStraightforwardAlgorithm) {
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> size(1, 160);
  std::uniform_int_distribution<int> pad(0, 9);
  std::uniform_int_distribution<int> scaleOf(0, 4);
  std::uniform_int_distribution<int> coin(0, 1);
  int drawnCases = 0;
  for (int n = 0; n < 600; ++n) {
    const int width = size(rng);
    const int height = size(rng);
    const int stride = width + pad(rng);
    const bool rotate = coin(rng) != 0;
    const int scale = scaleOf(rng);
    const int targetWidth = rotate ? height : width;
    const int targetHeight = rotate ? width : height;
    std::uniform_int_distribution<int> px(-20, targetWidth + 20);
    std::uniform_int_distribution<int> py(-20, targetHeight + 20);
    const VPoint point{px(rng), py(rng)};
    const std::string text = randomText(rng);
    const int format = coin(rng) ? hux::IMG_FMT_NV12 : hux::IMG_FMT_NV21;
    const bool bottomUp = coin(rng) != 0;
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << width << "x" << height << " stride "
                                    << (bottomUp ? "-" : "") << stride << " point " << point.x
                                    << "," << point.y << " scale " << scale << " rotate "
                                    << rotate);

    GuardedFrame ours(width, height, stride, format);
    ours.randomise(rng);
    GuardedFrame reference = ours;
    const std::vector<uint8_t> before = ours.bytes();
    if (bottomUp) mirrorRows(reference);
    VImage referenceImg = reference.image();
    const int expected = xamo_test::referenceDrawText(referenceImg, text, point, scale, rotate);
    if (bottomUp) mirrorRows(reference);
    VImage oursImg = ours.image();
    if (bottomUp) {
      oursImg.data[0] = &ours.at(height - 1, 0);
      oursImg.stride[0] = -stride;
    }
    ASSERT_EQ(expected, drawText(oursImg, text, point, scale, rotate));
    ASSERT_EQ(reference.bytes(), ours.bytes());
    if (ours.bytes() != before) ++drawnCases;
  }
  EXPECT_GT(drawnCases, 200);  // the cases exercise drawing, not just refusals
}

// Planes that end (or start) at an inaccessible page: drawing at every corner,
// at scales up to far larger than the frame, never touches a byte beyond.
TEST(WatermarkDraw, StaysInsidePlanesThatBorderAnInaccessiblePage) {
  struct Case {
    int width, height, stride;
  };
  const Case sizes[] = {{1, 1, 1}, {7, 5, 7}, {15, 31, 15}, {40, 70, 45}, {129, 67, 129}};
  for (const Case& c : sizes) {
    for (auto placement : {xamo_test::PageGuardedBuffer::AtStart,
                           xamo_test::PageGuardedBuffer::AtEnd}) {
      const size_t lumaSize = static_cast<size_t>(c.stride) * (c.height - 1) + c.width;
      xamo_test::PageGuardedBuffer luma(lumaSize, placement);
      xamo_test::PageGuardedBuffer chroma(1, placement);
      ASSERT_NE(nullptr, luma.data());
      for (bool rotate : {false, true}) {
        for (bool bottomUp : {false, true}) {
          for (int scale : {1, 2, 4, 1000}) {
            for (VPoint point : {VPoint{0, 0}, VPoint{c.width - 1, c.height - 1},
                                 VPoint{c.height - 1, c.width - 1}, VPoint{c.width / 2, 0}}) {
              SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rotate " << rotate
                                              << " bottom-up " << bottomUp << " scale " << scale
                                              << " point " << point.x << "," << point.y);
              std::memset(luma.data(), 0, lumaSize);
              VImage img{};
              img.format = hux::IMG_FMT_NV12;
              img.width = c.width;
              img.height = c.height;
              img.data[0] =
                  luma.data() + (bottomUp ? static_cast<size_t>(c.stride) * (c.height - 1) : 0);
              img.data[1] = chroma.data();
              img.stride[0] = bottomUp ? -c.stride : c.stride;
              img.stride[1] = c.stride;
              EXPECT_EQ(0, drawText(img, "W@\nMg#", point, scale, rotate));
            }
          }
        }
      }
    }
  }
}

}  // namespace
