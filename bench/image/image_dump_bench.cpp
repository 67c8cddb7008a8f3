// SPDX-License-Identifier: Apache-2.0
// Image dumps of a 12-megapixel frame against writing the same bytes with a
// single fwrite: the cost of the dump should be the cost of the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hux/hux_debug.h"
#include "hux/hux_image.h"

namespace {

// Times image dumps through the default debugger against one fwrite of an equally large byte
// block. Each dump benchmark first sets the dump options on that shared debugger, then fills a
// buffer with a pattern and wraps it in an image that only points into it. Every benchmark
// prepares its data before the timed loop, so the loop holds just the writing.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Leaves 96 unused bytes after each row of 4000, so the visible rows are not contiguous in memory.
constexpr int kPaddedStride = 4096;

const std::string& workDir() {
  static const std::string dir = XAMO_BENCH_WORK_DIR;
  return dir;
}

void enableDumps() {
  hux::Debugger* debugger = hux::Default::getDebugger();
  debugger->mDumpLevel = 1;
  debugger->mDumpPath = workDir();
  debugger->mDumpFilePrefix = "bench";
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Only the low byte is kept. The shifted term adds one every 4096 bytes, so blocks differ: byte
  // 0 is 0, byte 9 is 279 - 256 = 23, and byte 4096 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return bytes;
}

void writeWithOneFwrite(benchmark::State& state, const std::vector<uint8_t>& bytes,
                        const std::string& path) {
  for (auto _ : state) {
    FILE* file = fopen(path.c_str(), "wb");
    // The null test comes first, so fwrite never sees a file that failed to open. The loop goes on
    // after an error, which is why the close below tests again.
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      state.SkipWithError("write failed");
    }
    if (file != nullptr) fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// A kWidth x kHeight image of `format` whose planes follow each other in
// `buffer`, every plane with `stride`.
hux::VImage frame(int format, std::vector<uint8_t>& buffer, int stride) {
  hux::VImage img{};
  img.format = format;
  img.width = kWidth;
  img.height = kHeight;
  img.data[0] = buffer.data();
  // With a stride of 4096 the second plane starts at byte 12288000. The buffer must outlive the
  // image and must not be resized, since the image holds raw pointers into it.
  img.data[1] = buffer.data() + static_cast<size_t>(stride) * kHeight;
  img.stride[0] = img.stride[1] = stride;
  return img;
}

// NV12 with a padded stride: written row by row.
void BM_RawNV12Dump_Ours(benchmark::State& state) {
  enableDumps();
  std::vector<uint8_t> buffer = pattern(static_cast<size_t>(kPaddedStride) * kHeight * 3 / 2);
  const hux::VImage img = frame(hux::IMG_FMT_NV12, buffer, kPaddedStride);
  for (auto _ : state) {
    std::string path = hux::Default::getDebugger()->dumpImage("nv12", img, true);
    benchmark::DoNotOptimize(path);
  }
  // Counts the visible 4000 bytes per row and not the padding: 18000000 bytes per dump, the same
  // as the baseline writes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3 / 2);
}

void BM_RawNV12Dump_Baseline(benchmark::State& state) {
  writeWithOneFwrite(state, pattern(static_cast<size_t>(kWidth) * kHeight * 3 / 2),
                     workDir() + "/baseline.nv12");
}

void BM_GrayBmpDump_Ours(benchmark::State& state) {
  enableDumps();
  std::vector<uint8_t> buffer = pattern(static_cast<size_t>(kWidth) * kHeight);
  hux::VImage img = frame(hux::IMG_FMT_GRAY, buffer, kWidth);
  // The buffer holds one plane of 12000000 bytes, so the pointer that frame() computed for a
  // second plane lies just past its end and has to be cleared.
  img.data[1] = nullptr;
  img.stride[1] = 0;
  for (auto _ : state) {
    std::string path = hux::Default::getDebugger()->dumpImage("gray", img, false);
    benchmark::DoNotOptimize(path);
  }
  // 1078 + 12000000 = 12001078 bytes per dump, equal to the block the baseline writes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1078 + kWidth * kHeight));
}

void BM_GrayBmpDump_Baseline(benchmark::State& state) {
  writeWithOneFwrite(state, pattern(1078 + static_cast<size_t>(kWidth) * kHeight),
                     workDir() + "/baseline.bmp");
}

}  // namespace

BENCHMARK(BM_RawNV12Dump_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawNV12Dump_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrayBmpDump_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrayBmpDump_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
