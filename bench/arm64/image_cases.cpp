// SPDX-License-Identifier: Apache-2.0
// Image cases: the quarter turn of a 12 MP gray plane against libyuv's
// plane rotation, and the watermark on a 12 MP NV12 frame, per pixel it
// reads or writes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "arm64/insn_case.h"
#include "hux/hux_debug.h"
#include "image/hux_font_8x16.h"
#include "image/hux_image_ops.h"
#include "watermark/bench_frames.h"

namespace xamo_insn {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kScale = 2;
const char kText[] = "CAM0 2026-12-20 ISO8";  // 20 characters, 18 of them drawn

// Both sides are checked to give libyuv's bytes before either is counted.
Setup rotation(int angle, bool ours) {
  return [angle, ours]() -> Body {
    auto pair = std::make_shared<xamo_bench::GrayPair>(kWidth, kHeight);
    if (!pair->sameAsLibyuv(angle)) {
      fprintf(stderr, "rotateGray %d and libyuv give different bytes\n", angle);
      return Body();
    }
    return [pair, angle, ours](int calls) {
      for (int i = 0; i < calls; ++i) {
        if (ours) {
          hux::internal::rotateGray(pair->srcImg, pair->dstImg, angle);
        } else {
          pair->libyuv(angle);
        }
        keep(pair->dst.data());
      }
    };
  };
}

struct Watermarked {
  xamo_bench::Nv12Frame frame{kWidth, kHeight};
  hux::Debugger debugger;
  Watermarked() { debugger.mDumpLevel = 1; }
  int draw(bool turned) { return debugger.addWatermark(kText, frame.img, {100, 200}, kScale, turned); }
};

Setup watermark(bool turned) {
  return [turned]() -> Body {
    auto w = std::make_shared<Watermarked>();
    if (w->draw(turned) != hux::HUX_OK) {
      fprintf(stderr, "addWatermark failed\n");
      return Body();
    }
    return repeat([w, turned] { keep(w->draw(turned)); });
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
