// SPDX-License-Identifier: Apache-2.0
// Quarter-turn copy of an 8-bit plane (rotateGray).
//
// The plane is cut into blocks of 8 rows by 16 columns. On aarch64 a block is
// transposed with NEON intrinsics (three rounds of TRN1/TRN2) and stored
// through pointers that step a row at a time, so the code does not depend on
// how well the compiler schedules generic shuffles (clang spilled them). With
// GCC and Clang elsewhere a block is transposed by interleaving 16-byte
// vectors of its rows (SSE2 unpacks, no intrinsics); other compilers get a
// portable path that transposes 8x8 tiles inside 64-bit words with masked
// swaps. The mirror half of a turn comes from the order in which rows are
// loaded and stored.
// Blocks are walked in strips of source columns, so that the destination
// rows a strip writes stay in the data cache until their cache lines are
// full. The edges that do not fill a block are copied pixel by pixel.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hux_image_ops.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(HUX_IMAGE_PORTABLE)
#include <arm_neon.h>
#define HUX_ROTATE_NEON 1
#endif

namespace hux {
namespace internal {
namespace {

constexpr int kTile = 8;
// Tiles side by side moved together: one 16-byte load brings a row of two
// tiles, and every word operation runs on both in one vector register.
constexpr int kLanes = 2;
constexpr int kBlockColumns = kTile * kLanes;
// Source columns per strip. A strip writes one destination row per source
// column, eight bytes at a time; its 512 open cache lines (32 KB) stay close
// to the core until they are full.
constexpr int kStripColumns = 512;

struct Plane {
  uint8_t* data;
  std::ptrdiff_t stride;
  uint8_t* row(int r) const { return data + r * stride; }
};

struct ConstPlane {
  const uint8_t* data;
  std::ptrdiff_t stride;
  const uint8_t* row(int r) const { return data + r * stride; }
};

// The vector path needs GCC's or Clang's vector extensions; defining
// HUX_IMAGE_PORTABLE builds the portable path instead (the tests run both).
#if (defined(__GNUC__) || defined(__clang__)) && !defined(HUX_IMAGE_PORTABLE) && \
    !defined(HUX_ROTATE_NEON)
#define HUX_ROTATE_VECTOR 1
#endif

#if defined(HUX_ROTATE_NEON)
// Rows a and b exchange their odd and even units of 8, 16 and 32 bits.
inline void trn8(uint8x16_t& a, uint8x16_t& b) {
  const uint8x16_t lo = vtrn1q_u8(a, b);
  b = vtrn2q_u8(a, b);
  a = lo;
}
inline void trn16(uint8x16_t& a, uint8x16_t& b) {
  const uint16x8_t x = vreinterpretq_u16_u8(a), y = vreinterpretq_u16_u8(b);
  a = vreinterpretq_u8_u16(vtrn1q_u16(x, y));
  b = vreinterpretq_u8_u16(vtrn2q_u16(x, y));
}
inline void trn32(uint8x16_t& a, uint8x16_t& b) {
  const uint32x4_t x = vreinterpretq_u32_u8(a), y = vreinterpretq_u32_u8(b);
  a = vreinterpretq_u8_u32(vtrn1q_u32(x, y));
  b = vreinterpretq_u8_u32(vtrn2q_u32(x, y));
}

// Column c of both tiles: the low half at `d`, the high half (column c + 8)
// eight runs further.
inline void storeColumn(uint8x16_t column, uint8_t* d, std::ptrdiff_t rightOffset) {
  vst1_u8(d, vget_low_u8(column));
  vst1_u8(d + rightOffset, vget_high_u8(column));
}

// Turns the block of eight rows of sixteen columns at `s` (a row every
// `srcStep` bytes) and stores its columns as eight-byte runs at `d`, a run
// every `dstStep` bytes, each run holding a column's pixels in load order.
// Written out without arrays or loops, so that every compiler keeps the
// block in registers and steps the pointers (clang spilled an array of
// columns to the stack and reloaded it for every store).
inline void turnBlock(const uint8_t* s, std::ptrdiff_t srcStep, uint8_t* d, std::ptrdiff_t dstStep) {
  uint8x16_t r0 = vld1q_u8(s);
  uint8x16_t r1 = vld1q_u8(s + srcStep);
  uint8x16_t r2 = vld1q_u8(s + 2 * srcStep);
  uint8x16_t r3 = vld1q_u8(s + 3 * srcStep);
  uint8x16_t r4 = vld1q_u8(s + 4 * srcStep);
  uint8x16_t r5 = vld1q_u8(s + 5 * srcStep);
  uint8x16_t r6 = vld1q_u8(s + 6 * srcStep);
  uint8x16_t r7 = vld1q_u8(s + 7 * srcStep);
  // Pairs of rows exchange bytes, pairs of pairs 16-bit units, the two
  // halves of the block 32-bit units: afterwards r<c> holds column c.
  trn8(r0, r1);
  trn8(r2, r3);
  trn8(r4, r5);
  trn8(r6, r7);
  trn16(r0, r2);
  trn16(r1, r3);
  trn16(r4, r6);
  trn16(r5, r7);
  trn32(r0, r4);
  trn32(r1, r5);
  trn32(r2, r6);
  trn32(r3, r7);
  const std::ptrdiff_t right = kTile * dstStep;
  storeColumn(r0, d, right);
  storeColumn(r1, d + dstStep, right);
  storeColumn(r2, d + 2 * dstStep, right);
  storeColumn(r3, d + 3 * dstStep, right);
  storeColumn(r4, d + 4 * dstStep, right);
  storeColumn(r5, d + 5 * dstStep, right);
  storeColumn(r6, d + 6 * dstStep, right);
  storeColumn(r7, d + 7 * dstStep, right);
}

#elif !defined(HUX_ROTATE_VECTOR)
// Row m of kLanes tiles side by side: lane l is row m of tile l, a
// little-endian word (byte k is column k).
struct TileRow {
  uint64_t w[kLanes];
};
inline uint64_t lane(const TileRow& r, int l) { return r.w[l]; }

inline void swapUnits(TileRow& a, TileRow& b, int bits, uint64_t evenMask) {
  for (int l = 0; l < kLanes; ++l) {
    const uint64_t t = ((a.w[l] >> bits) ^ b.w[l]) & evenMask;
    b.w[l] ^= t;
    a.w[l] ^= t << bits;
  }
}

struct TileWords {
  TileRow w[kTile];
};

// Three rounds of the recursive block transpose, each trading the odd units
// of one row with the even units of another: afterwards byte m of lane l of
// row k is what byte k of lane l of row m was.
inline void transpose(TileWords& t) {
  for (int m = 0; m < kTile; m += 2) swapUnits(t.w[m], t.w[m + 1], 8, 0x00FF00FF00FF00FFull);
  for (int m = 0; m < kTile; m += 4) {
    swapUnits(t.w[m], t.w[m + 2], 16, 0x0000FFFF0000FFFFull);
    swapUnits(t.w[m + 1], t.w[m + 3], 16, 0x0000FFFF0000FFFFull);
  }
  for (int m = 0; m < kTile / 2; ++m) swapUnits(t.w[m], t.w[m + 4], 32, 0x00000000FFFFFFFFull);
}

// Loads the kLanes tiles at column `col` of eight source rows: rows[0] first
// when `reversed` is false, rows[7] first when it is true.
inline void loadTiles(ConstPlane src, int row, int col, bool reversed, TileWords& t) {
  for (int m = 0; m < kTile; ++m) {
    const uint8_t* p = src.row(reversed ? row + kTile - 1 - m : row + m) + col;
    std::memcpy(&t.w[m], p, sizeof(t.w[m]));
  }
}

#else
// Sixteen pixels of one row. Interleaving two such rows byte by byte, then in
// pairs, fours and eights of bytes, transposes eight rows of sixteen columns
// in 24 shuffles, which the compiler turns into unpack instructions (SSE2,
// NEON zip); that is a third of the work of the masked swaps.
typedef uint8_t Row16 __attribute__((vector_size(16)));

#if defined(__clang__)
#define HUX_SHUFFLE16(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define HUX_SHUFFLE16(a, b, ...) __builtin_shuffle(a, b, Row16{__VA_ARGS__})
#endif

// Low and high halves interleaved in units of 1, 2, 4 and 8 bytes.
inline Row16 lo8(Row16 a, Row16 b) { return HUX_SHUFFLE16(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23); }
inline Row16 hi8(Row16 a, Row16 b) { return HUX_SHUFFLE16(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31); }
inline Row16 lo16(Row16 a, Row16 b) { return HUX_SHUFFLE16(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23); }
inline Row16 hi16(Row16 a, Row16 b) { return HUX_SHUFFLE16(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31); }
inline Row16 lo32(Row16 a, Row16 b) { return HUX_SHUFFLE16(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23); }
inline Row16 hi32(Row16 a, Row16 b) { return HUX_SHUFFLE16(a, b, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31); }
#undef HUX_SHUFFLE16

// Eight source rows of sixteen columns at (row, col), rows bottom first when
// `reversed`; afterwards column c (its eight pixels in row order) is the half
// c % 2 of out[c / 2].
inline void transposeBlock(ConstPlane src, int row, int col, bool reversed, Row16 out[8]) {
  Row16 r[8];
  for (int m = 0; m < kTile; ++m) {
    std::memcpy(&r[m], src.row(reversed ? row + kTile - 1 - m : row + m) + col, sizeof(Row16));
  }
  const Row16 a0 = lo8(r[0], r[1]), a1 = hi8(r[0], r[1]), a2 = lo8(r[2], r[3]), a3 = hi8(r[2], r[3]);
  const Row16 a4 = lo8(r[4], r[5]), a5 = hi8(r[4], r[5]), a6 = lo8(r[6], r[7]), a7 = hi8(r[6], r[7]);
  const Row16 b0 = lo16(a0, a2), b1 = hi16(a0, a2), b2 = lo16(a1, a3), b3 = hi16(a1, a3);
  const Row16 b4 = lo16(a4, a6), b5 = hi16(a4, a6), b6 = lo16(a5, a7), b7 = hi16(a5, a7);
  out[0] = lo32(b0, b4);
  out[1] = hi32(b0, b4);
  out[2] = lo32(b1, b5);
  out[3] = hi32(b1, b5);
  out[4] = lo32(b2, b6);
  out[5] = hi32(b2, b6);
  out[6] = lo32(b3, b7);
  out[7] = hi32(b3, b7);
}
#endif

// Both turns are a transpose plus a mirror. 90: dst(W - 1 - j, i) = src(i, j),
// destination rows run against the source columns. 270: dst(j, H - 1 - i) =
// src(i, j), destination columns run against the source rows, which a tile
// gets by loading its source rows bottom first.
void rotateTiles(ConstPlane src, Plane dst, int width, int height, int angle) {
  const bool ccw = (angle == 90);
  const int fullRows = height & ~(kTile - 1);
  const int blockCols = width - width % kBlockColumns;
  for (int strip = 0; strip < blockCols; strip += kStripColumns) {
    const int stripEnd = (strip + kStripColumns < blockCols) ? strip + kStripColumns : blockCols;
    for (int i = 0; i < fullRows; i += kTile) {
      const int dstCol = ccw ? i : height - kTile - i;
#if defined(HUX_ROTATE_NEON)
      // 90 loads rows top first and stores columns up from the last
      // destination row; 270 loads rows bottom first and stores down.
      const std::ptrdiff_t srcStep = ccw ? src.stride : -src.stride;
      const std::ptrdiff_t dstStep = ccw ? -dst.stride : dst.stride;
      const uint8_t* s = src.row(ccw ? i : i + kTile - 1) + strip;
      uint8_t* d = dst.row(ccw ? width - 1 - strip : strip) + dstCol;
      for (int j = strip; j < stripEnd; j += kBlockColumns) {
        turnBlock(s, srcStep, d, dstStep);
        s += kBlockColumns;
        d += kBlockColumns * dstStep;
      }
#else
      for (int j = strip; j < stripEnd; j += kBlockColumns) {
#if defined(HUX_ROTATE_VECTOR)
        Row16 columns[8];
        transposeBlock(src, i, j, !ccw, columns);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(columns);
        for (int c = 0; c < kBlockColumns; ++c) {
          const int srcCol = j + c;
          const int dstRow = ccw ? width - 1 - srcCol : srcCol;
          std::memcpy(dst.row(dstRow) + dstCol, bytes + c * kTile, kTile);
        }
#else
        TileWords t;
        loadTiles(src, i, j, !ccw, t);
        transpose(t);
        for (int l = 0; l < kLanes; ++l) {
          for (int k = 0; k < kTile; ++k) {
            const int srcCol = j + l * kTile + k;
            const int dstRow = ccw ? width - 1 - srcCol : srcCol;
            const uint64_t word = lane(t.w[k], l);
            std::memcpy(dst.row(dstRow) + dstCol, &word, sizeof(word));
          }
        }
#endif
      }
#endif
    }
  }
  // Rows below the last full tile row, then columns right of the last block.
  for (int i = fullRows; i < height; ++i) {
    const uint8_t* s = src.row(i);
    for (int j = 0; j < width; ++j) {
      if (ccw) {
        dst.row(width - 1 - j)[i] = s[j];
      } else {
        dst.row(j)[height - 1 - i] = s[j];
      }
    }
  }
  for (int j = blockCols; j < width; ++j) {
    uint8_t* d = ccw ? dst.row(width - 1 - j) : dst.row(j);
    for (int i = 0; i < fullRows; ++i) {
      d[ccw ? i : height - 1 - i] = src.row(i)[j];
    }
  }
}

// The tile kernels read bytes of a word in memory order as pixels left to
// right; a big-endian target takes the pixel-by-pixel loops instead.
constexpr bool kLittleEndian =
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    false;
#endif

void rotatePlain(ConstPlane src, Plane dst, int width, int height, int angle) {
  for (int i = 0; i < height; ++i) {
    const uint8_t* s = src.row(i);
    for (int j = 0; j < width; ++j) {
      if (angle == 90) {
        dst.row(width - 1 - j)[i] = s[j];
      } else {
        dst.row(j)[height - 1 - i] = s[j];
      }
    }
  }
}

}  // namespace

void rotateGray(const VImage& src, VImage& dst, int angle) {
  if (angle != 90 && angle != 270) return;
  const int width = src.width;
  const int height = src.height;
  // Nothing is touched unless both planes exist and have the transposed size.
  if (src.data[0] == nullptr || dst.data[0] == nullptr || width <= 0 || height <= 0 ||
      dst.width != height || dst.height != width || src.stride[0] < width ||
      dst.stride[0] < height) {
    return;
  }
  ConstPlane s{static_cast<const uint8_t*>(src.data[0]), src.stride[0]};
  Plane d{static_cast<uint8_t*>(dst.data[0]), dst.stride[0]};
  if (!kLittleEndian) {
    rotatePlain(s, d, width, height, angle);
  } else {
    rotateTiles(s, d, width, height, angle);
  }
}

}  // namespace internal
}  // namespace hux
