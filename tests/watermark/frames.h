// SPDX-License-Identifier: Apache-2.0
// Test frames for the watermark: NV12/NV21 frames inside guard bytes, and
// planes that start or end at an inaccessible page so that a stray access
// faults at once.
#ifndef XAMO_TESTS_WATERMARK_FRAMES_H
#define XAMO_TESTS_WATERMARK_FRAMES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "hux/hux_image.h"

namespace xamo_test {

// One buffer: guard, luma plane (stride x height), guard, chroma plane
// (stride x ceil(height / 2)), guard. Guards and row padding hold a pattern.
class GuardedFrame {
 public:
  static constexpr size_t kGuard = 64;

  GuardedFrame(int width, int height, int stride, int format = hux::IMG_FMT_NV12)
      : mWidth(width), mHeight(height), mStride(stride), mFormat(format) {
    mLumaSize = static_cast<size_t>(stride) * height;
    mChromaSize = static_cast<size_t>(stride) * ((height + 1) / 2);
    mBytes.resize(3 * kGuard + mLumaSize + mChromaSize);
    for (size_t i = 0; i < mBytes.size(); ++i) mBytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
  }

  hux::VImage image() {
    hux::VImage img{};
    img.format = mFormat;
    img.width = mWidth;
    img.height = mHeight;
    img.data[0] = luma();
    img.data[1] = chroma();
    img.stride[0] = mStride;
    img.stride[1] = mStride;
    return img;
  }

  uint8_t* luma() { return mBytes.data() + kGuard; }
  uint8_t* chroma() { return luma() + mLumaSize + kGuard; }
  uint8_t& at(int row, int col) { return luma()[static_cast<size_t>(row) * mStride + col]; }

  // Sets every visible luma pixel to `value`; chroma gets a pattern of its own.
  void fill(uint8_t value) {
    for (int r = 0; r < mHeight; ++r) std::memset(&at(r, 0), value, static_cast<size_t>(mWidth));
    for (size_t i = 0; i < mChromaSize; ++i) chroma()[i] = static_cast<uint8_t>(i * 13 + 1);
  }

  // Random luma: a base level with noise, so both ink values occur.
  void randomise(std::mt19937& rng) {
    std::uniform_int_distribution<int> level(0, 255);
    const int base = level(rng);
    const int spread = level(rng) / 2;
    std::uniform_int_distribution<int> noise(-spread, spread);
    for (int r = 0; r < mHeight; ++r)
      for (int c = 0; c < mWidth; ++c) {
        int v = base + noise(rng) + ((c / 20 + r / 30) % 3 - 1) * 60;
        at(r, c) = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    for (size_t i = 0; i < mChromaSize; ++i) chroma()[i] = static_cast<uint8_t>(level(rng));
  }

  const std::vector<uint8_t>& bytes() const { return mBytes; }
  int width() const { return mWidth; }
  int height() const { return mHeight; }
  int stride() const { return mStride; }

 private:
  int mWidth, mHeight, mStride, mFormat;
  size_t mLumaSize = 0, mChromaSize = 0;
  std::vector<uint8_t> mBytes;
};

// `size` bytes placed against an inaccessible page: right after one
// (AtStart) or right before one (AtEnd).
class PageGuardedBuffer {
 public:
  enum Placement { AtStart, AtEnd };

  PageGuardedBuffer(size_t size, Placement placement) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    mLength = body + 2 * page;
    void* map = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mBase = (map == MAP_FAILED) ? nullptr : static_cast<uint8_t*>(map);
    if (mBase == nullptr) return;
    mprotect(mBase, page, PROT_NONE);
    mprotect(mBase + page + body, page, PROT_NONE);
    mData = (placement == AtStart) ? mBase + page : mBase + page + body - size;
  }
  ~PageGuardedBuffer() {
    if (mBase != nullptr) munmap(mBase, mLength);
  }
  PageGuardedBuffer(const PageGuardedBuffer&) = delete;
  PageGuardedBuffer& operator=(const PageGuardedBuffer&) = delete;

  uint8_t* data() const { return mData; }

 private:
  uint8_t* mBase = nullptr;
  uint8_t* mData = nullptr;
  size_t mLength = 0;
};

}  // namespace xamo_test

#endif  // XAMO_TESTS_WATERMARK_FRAMES_H
