// SPDX-License-Identifier: Apache-2.0
// Watermark and plane rotation timings.
//
// Watermark: addWatermark of a 20-character text at scale 2, turned, on a
// 4000x3000 NV12 frame, against the straightforward algorithm (turn the luma
// plane with plain loops, draw, turn it back).
// Rotations: rotateGray against libyuv's plane rotation in the same direction
// (libyuv names its turns clockwise: our 90 is its RotatePlane270). Each
// rotation pair first checks that both give the same bytes.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/rotate.h>

#include "hux/hux_debug.h"
#include "image/hux_image_ops.h"
#include "support/bench_measure.h"
#include "watermark/bench_frames.h"
#include "watermark/reference_text.h"

namespace {

using hux::VImage;
using xamo_bench::GrayPair;
using xamo_bench::Nv12Frame;

constexpr int kFrameWidth = 4000;
constexpr int kFrameHeight = 3000;
const char kText[] = "CAM0 2026-12-20 ISO8";  // 20 characters

void BM_Watermark_Ours(benchmark::State& state) {
  Nv12Frame frame(kFrameWidth, kFrameHeight);
  hux::Debugger debugger;
  debugger.mDumpLevel = 1;
  // This is the plain benchmark loop, not xamo_bench::run, so the watermark pair reports no
  // "instructions" counter. The frame is not refilled between iterations.
  for (auto _ : state) {
    benchmark::DoNotOptimize(debugger.addWatermark(kText, frame.img, {100, 200}, 2, true));
    benchmark::ClobberMemory();
  }
}

void BM_Watermark_Baseline(benchmark::State& state) {
  Nv12Frame frame(kFrameWidth, kFrameHeight);
  for (auto _ : state) {
    // Text, position, scale and turn must stay equal to those of the other side, or the two
    // timings stop being comparable.
    benchmark::DoNotOptimize(xamo_test::referenceDrawText(frame.img, kText, {100, 200}, 2, true));
    benchmark::ClobberMemory();
  }
}

// A rotation of a frame takes milliseconds: a few counted calls suffice.
constexpr int kCountedRotations = 4;

enum class Rotator { kOurs, kLibyuv };

// Both sides check that they agree before either is measured.
void rotate(benchmark::State& state, Rotator rotator, int width, int height, int angle) {
  GrayPair pair(width, height);
  if (!pair.sameAsLibyuv(angle)) {
    state.SkipWithError("rotateGray and libyuv give different bytes");
    return;
  }
  xamo_bench::run(
      state,
      [&] {
        // The choice of side is made inside the measured body, so both sides pay for the same
        // test, which is tiny beside millions of pixels.
        if (rotator == Rotator::kOurs) {
          hux::internal::rotateGray(pair.srcImg, pair.dstImg, angle);
        } else {
          pair.libyuv(angle);
        }
        benchmark::ClobberMemory();
      },
      kCountedRotations);
  // One byte per source pixel: 12,000,000 for each iteration at 4000x3000. Only the timed
  // iterations enter here, not the extra counted rotations.
  state.SetBytesProcessed(state.iterations() * int64_t{width} * height);
}

void rotateOurs(benchmark::State& state, int width, int height, int angle) {
  rotate(state, Rotator::kOurs, width, height, angle);
}

void rotateLibyuv(benchmark::State& state, int width, int height, int angle) {
  rotate(state, Rotator::kLibyuv, width, height, angle);
}

void BM_Rotate90Large_Ours(benchmark::State& s) { rotateOurs(s, kFrameWidth, kFrameHeight, 90); }
void BM_Rotate90Large_Baseline(benchmark::State& s) { rotateLibyuv(s, kFrameWidth, kFrameHeight, 90); }
void BM_Rotate270Large_Ours(benchmark::State& s) { rotateOurs(s, kFrameWidth, kFrameHeight, 270); }
void BM_Rotate270Large_Baseline(benchmark::State& s) { rotateLibyuv(s, kFrameWidth, kFrameHeight, 270); }
void BM_Rotate90Hd_Ours(benchmark::State& s) { rotateOurs(s, 1920, 1080, 90); }
void BM_Rotate90Hd_Baseline(benchmark::State& s) { rotateLibyuv(s, 1920, 1080, 90); }
void BM_Rotate270Hd_Ours(benchmark::State& s) { rotateOurs(s, 1920, 1080, 270); }
void BM_Rotate270Hd_Baseline(benchmark::State& s) { rotateLibyuv(s, 1920, 1080, 270); }

}  // namespace

// Wall-clock time sets the iteration count and the rates. By default the library would use the
// main thread's CPU time, which leaves out work done on other threads.
BENCHMARK(BM_Watermark_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Watermark_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate90Large_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate90Large_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate270Large_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate270Large_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate90Hd_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate90Hd_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate270Hd_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rotate270Hd_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
