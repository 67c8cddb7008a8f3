// SPDX-License-Identifier: Apache-2.0
// Quarter turns of a gray plane against a pixel-by-pixel rotation.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/hux_image_ops.h"
#include "watermark/reference_text.h"

namespace {

using hux::VImage;
using hux::internal::rotateGray;

struct Plane {
  int width, height, stride;
  std::vector<uint8_t> bytes;  // stride x height, padding included
  Plane(int w, int h, int s) : width(w), height(h), stride(s), bytes(static_cast<size_t>(s) * h) {}
  VImage image() {
    VImage img{};
    img.format = hux::IMG_FMT_GRAY;
    img.width = width;
    img.height = height;
    img.data[0] = bytes.data();
    img.stride[0] = stride;
    return img;
  }
  xamo_test::GrayPlane view() { return {bytes.data(), stride, width, height}; }
};

void fillRandom(std::vector<uint8_t>& bytes, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(rng));
}

// Sizes around the 8x8 tiles and the column strips, with and without row
// padding in both planes: every pixel lands where the plain loop puts it and
// the destination's padding keeps its bytes.
TEST(RotateGray, MatchesAPlainRotationOnAnySize) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1},  {7, 3},   {8, 8},    {9, 17},  {33, 5},
                        {64, 64}, {100, 37}, {257, 19}, {3, 600}, {1030, 23}};
  std::mt19937 rng(7);
  for (const Size& size : sizes) {
    for (int angle : {90, 270}) {
      for (int pad : {0, 5}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " angle " << angle
                                        << " pad " << pad);
        Plane src(size.width, size.height, size.width + pad);
        fillRandom(src.bytes, rng);
        Plane ours(size.height, size.width, size.height + pad);
        fillRandom(ours.bytes, rng);
        Plane expected = ours;
        if (angle == 90) {
          xamo_test::plainRotate90(src.view(), expected.view());
        } else {
          xamo_test::plainRotate270(src.view(), expected.view());
        }
        VImage s = src.image();
        VImage d = ours.image();
        rotateGray(s, d, angle);
        EXPECT_EQ(expected.bytes, ours.bytes);
      }
    }
  }
}

TEST(RotateGray, TurningBothWaysGivesThePlaneBack) {
  std::mt19937 rng(11);
  Plane src(203, 77, 208);
  fillRandom(src.bytes, rng);
  Plane turned(77, 203, 80);
  Plane back(203, 77, 208);
  back.bytes = src.bytes;  // padding as in src, pixels overwritten below
  for (int r = 0; r < 77; ++r)
    for (int c = 0; c < 203; ++c) back.bytes[static_cast<size_t>(r) * 208 + c] = 0;
  VImage s = src.image(), t = turned.image(), b = back.image();
  rotateGray(s, t, 90);
  rotateGray(t, b, 270);
  EXPECT_EQ(src.bytes, back.bytes);
}

// Other angles, and a destination that does not have the transposed size,
// copy nothing.
TEST(RotateGray, CopiesNothingForOtherAnglesOrSizes) {
  std::mt19937 rng(3);
  Plane src(16, 8, 16);
  fillRandom(src.bytes, rng);
  struct Case {
    int dstWidth, dstHeight, angle;
  };
  const Case cases[] = {{8, 16, 0}, {8, 16, 180}, {8, 16, -90}, {16, 8, 90}, {8, 15, 270}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dstWidth << "x" << c.dstHeight << " angle " << c.angle);
    Plane dst(c.dstWidth, c.dstHeight, 16);
    const std::vector<uint8_t> before = dst.bytes;
    VImage s = src.image(), d = dst.image();
    rotateGray(s, d, c.angle);
    EXPECT_EQ(before, dst.bytes);
  }
}

}  // namespace
