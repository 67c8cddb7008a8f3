// SPDX-License-Identifier: Apache-2.0
// Image cases: the quarter turn of a 12 MP gray plane against libyuv's
// plane rotation (libyuv names its turns clockwise: our 90 is its
// RotatePlane270), and the watermark on a 12 MP NV12 frame, per pixel it
// reads or writes.
#include <libyuv/rotate.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "arm64/insn_case.h"
#include "hux/hux_debug.h"
#include "image/hux_font_8x16.h"
#include "image/hux_image_ops.h"

namespace xamo_insn {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kScale = 2;
const char kText[] = "CAM0 2026-12-20 ISO8";  // 20 characters, 18 of them drawn

struct GrayPair {
  std::vector<uint8_t> src, dst;
  hux::VImage srcImg{}, dstImg{};
  GrayPair() : src(size_t{kWidth} * kHeight), dst(size_t{kWidth} * kHeight) {
    std::mt19937 rng(9);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    srcImg.format = dstImg.format = hux::IMG_FMT_GRAY;
    srcImg.width = dstImg.height = kWidth;
    srcImg.height = dstImg.width = kHeight;
    srcImg.stride[0] = kWidth;
    dstImg.stride[0] = kHeight;
    srcImg.data[0] = src.data();
    dstImg.data[0] = dst.data();
  }
  void ours(int angle) { hux::internal::rotateGray(srcImg, dstImg, angle); }
  void libyuv(int angle) {
    if (angle == 90) {
      libyuv::RotatePlane270(src.data(), kWidth, dst.data(), kHeight, kWidth, kHeight);
    } else {
      libyuv::RotatePlane90(src.data(), kWidth, dst.data(), kHeight, kWidth, kHeight);
    }
  }
};

// Both sides are checked to give libyuv's bytes before either is counted.
Setup rotation(int angle, bool ours) {
  return [angle, ours]() -> Body {
    auto pair = std::make_shared<GrayPair>();
    pair->libyuv(angle);
    const std::vector<uint8_t> expected = pair->dst;
    std::fill(pair->dst.begin(), pair->dst.end(), 0);
    pair->ours(angle);
    if (pair->dst != expected) {
      fprintf(stderr, "rotateGray %d and libyuv give different bytes\n", angle);
      return Body();
    }
    return [pair, angle, ours](int calls) {
      for (int i = 0; i < calls; ++i) {
        if (ours) {
          pair->ours(angle);
        } else {
          pair->libyuv(angle);
        }
        keep(pair->dst.data());
      }
    };
  };
}

struct Nv12Frame {
  std::vector<uint8_t> luma, chroma;
  hux::VImage img{};
  hux::Debugger debugger;
  Nv12Frame() : luma(size_t{kWidth} * kHeight), chroma(size_t{kWidth} * kHeight / 2) {
    std::mt19937 rng(5);
    for (auto& b : luma) b = static_cast<uint8_t>(rng());
    img.format = hux::IMG_FMT_NV12;
    img.width = kWidth;
    img.height = kHeight;
    img.data[0] = luma.data();
    img.data[1] = chroma.data();
    img.stride[0] = img.stride[1] = kWidth;
    debugger.mDumpLevel = 1;
  }
};

Setup watermark(bool turned) {
  return [turned]() -> Body {
    auto frame = std::make_shared<Nv12Frame>();
    if (frame->debugger.addWatermark(kText, frame->img, {100, 200}, kScale, turned) != hux::HUX_OK) {
      fprintf(stderr, "addWatermark failed\n");
      return Body();
    }
    return [frame, turned](int calls) {
      for (int i = 0; i < calls; ++i) {
        keep(frame->debugger.addWatermark(kText, frame->img, {100, 200}, kScale, turned));
      }
    };
  };
}

// The pixels a watermark touches: every pixel of a drawn cell is read for
// its average, and the pixels of its ink are written. A cell is 8 x 16 font
// pixels of 2 * scale square; blank glyphs are not drawn.
double watermarkPixels() {
  const int block = 2 * kScale;
  double pixels = 0;
  for (const char* c = kText; *c != 0; ++c) {
    const uint8_t* glyph = hux::internal::kFont8x16[static_cast<unsigned char>(*c)];
    int ink = 0;
    for (int r = 0; r < hux::internal::FONT_GLYPH_ROWS; ++r) ink += __builtin_popcount(glyph[r]);
    if (ink == 0) continue;
    pixels += hux::internal::FONT_GLYPH_ROWS * hux::internal::FONT_GLYPH_COLS * block * block;
    pixels += ink * block * block;
  }
  return pixels;
}

}  // namespace

std::vector<Case> imageCases() {
  const double pixels = double{kWidth} * kHeight;
  const double watermarked = watermarkPixels();
  return {
      {"Rotate90Large", "pixel", pixels, 1, "rotateGray 90 of 4000x3000 vs libyuv RotatePlane270",
       rotation(90, true), rotation(90, false)},
      {"Rotate270Large", "pixel", pixels, 1, "rotateGray 270 of 4000x3000 vs libyuv RotatePlane90",
       rotation(270, true), rotation(270, false)},
      {"Watermark", "pixel touched", watermarked, 10,
       "addWatermark, 20 characters at scale 2, turned, on 4000x3000 NV12", watermark(true), Setup()},
      {"WatermarkUpright", "pixel touched", watermarked, 10,
       "addWatermark, 20 characters at scale 2, upright, on 4000x3000 NV12", watermark(false), Setup()},
  };
}

}  // namespace xamo_insn
