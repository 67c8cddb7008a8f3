// SPDX-License-Identifier: Apache-2.0
// The frames of the watermark and rotation benchmarks, shared by the Google
// Benchmark pairs and the instruction-count cases: a random NV12 frame, and
// a random gray plane with its turned destination and libyuv's turn of it
// (libyuv names its turns clockwise: our 90 is its RotatePlane270).
#ifndef XAMO_BENCH_WATERMARK_BENCH_FRAMES_H
#define XAMO_BENCH_WATERMARK_BENCH_FRAMES_H

#include <libyuv/rotate.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "hux/hux_image.h"
#include "image/hux_image_ops.h"

namespace xamo_bench {

struct Nv12Frame {
  std::vector<uint8_t> luma, chroma;
  hux::VImage img{};
  Nv12Frame(int width, int height)
      : luma(static_cast<size_t>(width) * height), chroma(static_cast<size_t>(width) * height / 2) {
    std::mt19937 rng(5);
    for (auto& b : luma) b = static_cast<uint8_t>(rng());
    img.format = hux::IMG_FMT_NV12;
    img.width = width;
    img.height = height;
    img.data[0] = luma.data();
    img.data[1] = chroma.data();
    img.stride[0] = width;
    img.stride[1] = width;
  }
};

struct GrayPair {
  std::vector<uint8_t> src, dst;
  hux::VImage srcImg{}, dstImg{};
  GrayPair(int width, int height)
      : src(static_cast<size_t>(width) * height), dst(static_cast<size_t>(width) * height) {
    std::mt19937 rng(9);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    srcImg.format = dstImg.format = hux::IMG_FMT_GRAY;
    srcImg.width = width;
    srcImg.height = height;
    srcImg.stride[0] = width;
    srcImg.data[0] = src.data();
    dstImg.width = height;
    dstImg.height = width;
    dstImg.stride[0] = height;
    dstImg.data[0] = dst.data();
  }
  void libyuv(int angle) {
    if (angle == 90) {
      libyuv::RotatePlane270(src.data(), srcImg.width, dst.data(), dstImg.width, srcImg.width,
                             srcImg.height);
    } else {
      libyuv::RotatePlane90(src.data(), srcImg.width, dst.data(), dstImg.width, srcImg.width,
                            srcImg.height);
    }
  }
  bool sameAsLibyuv(int angle) {
    hux::internal::rotateGray(srcImg, dstImg, angle);
    const std::vector<uint8_t> ours = dst;
    std::fill(dst.begin(), dst.end(), 0);
    libyuv(angle);
    return ours == dst;
  }
};

}  // namespace xamo_bench

#endif  // XAMO_BENCH_WATERMARK_BENCH_FRAMES_H
