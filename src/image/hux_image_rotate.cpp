// Quarter-turn copy of an 8-bit plane (rotateGray).
//
// The plane is cut into 8x8 tiles. A tile is loaded as eight 64-bit words
// (one per source row), transposed inside those words with three rounds of
// masked swaps, and stored as eight words (one per destination row). Tiles are
// walked in strips of source columns, so that the destination rows a strip
// writes stay in the data cache until their cache lines are full. The edges
// that do not fill a tile are copied pixel by pixel. Plain C++ throughout: the
// compiler vectorises the word operations where the target allows it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hux_image_ops.h"

namespace hux {
namespace internal {
namespace {

constexpr int kTile = 8;
// Source columns per strip: the strip's destination rows (one cache line each
// while a tile row is written) fit well inside a 32 KB L1 cache.
constexpr int kStripColumns = 256;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof(v)); }

inline uint64_t reverseBytes(uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(v);
#else
  v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return (v << 32) | (v >> 32);
#endif
}

// Swaps the `bits`-wide units at odd positions of `a` with those at even
// positions of `b`: one round of the recursive block transpose.
inline void swapUnits(uint64_t& a, uint64_t& b, int bits, uint64_t evenMask) {
  uint64_t t = ((a >> bits) ^ b) & evenMask;
  b ^= t;
  a ^= t << bits;
}

// Byte k of r[m] is pixel (m, k) of a little-endian tile; afterwards byte m of
// r[k] is that pixel, i.e. the tile is transposed.
inline void transpose8x8(uint64_t r[kTile]) {
  for (int m = 0; m < 8; m += 2) swapUnits(r[m], r[m + 1], 8, 0x00FF00FF00FF00FFull);
  for (int m = 0; m < 8; m += 4) {
    swapUnits(r[m], r[m + 2], 16, 0x0000FFFF0000FFFFull);
    swapUnits(r[m + 1], r[m + 3], 16, 0x0000FFFF0000FFFFull);
  }
  for (int m = 0; m < 4; ++m) swapUnits(r[m], r[m + 4], 32, 0x00000000FFFFFFFFull);
}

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

// dst(W - 1 - j, i) = src(i, j).
void rotate90(ConstPlane src, Plane dst, int width, int height) {
  const int fullRows = height & ~(kTile - 1);
  const int fullCols = width & ~(kTile - 1);
  for (int strip = 0; strip < fullCols; strip += kStripColumns) {
    const int stripEnd = (strip + kStripColumns < fullCols) ? strip + kStripColumns : fullCols;
    for (int i = 0; i < fullRows; i += kTile) {
      for (int j = strip; j < stripEnd; j += kTile) {
        uint64_t r[kTile];
        for (int m = 0; m < kTile; ++m) r[m] = load64(src.row(i + m) + j);
        transpose8x8(r);
        for (int k = 0; k < kTile; ++k) store64(dst.row(width - 1 - j - k) + i, r[k]);
      }
    }
  }
  // Rows below the last full tile row, then columns right of the last full tile.
  for (int i = fullRows; i < height; ++i) {
    const uint8_t* s = src.row(i);
    for (int j = 0; j < width; ++j) dst.row(width - 1 - j)[i] = s[j];
  }
  for (int j = fullCols; j < width; ++j) {
    uint8_t* d = dst.row(width - 1 - j);
    for (int i = 0; i < fullRows; ++i) d[i] = src.row(i)[j];
  }
}

// dst(j, H - 1 - i) = src(i, j).
void rotate270(ConstPlane src, Plane dst, int width, int height) {
  const int fullRows = height & ~(kTile - 1);
  const int fullCols = width & ~(kTile - 1);
  for (int strip = 0; strip < fullCols; strip += kStripColumns) {
    const int stripEnd = (strip + kStripColumns < fullCols) ? strip + kStripColumns : fullCols;
    for (int i = 0; i < fullRows; i += kTile) {
      const int dstCol = height - kTile - i;
      for (int j = strip; j < stripEnd; j += kTile) {
        uint64_t r[kTile];
        for (int m = 0; m < kTile; ++m) r[m] = load64(src.row(i + m) + j);
        transpose8x8(r);
        for (int k = 0; k < kTile; ++k) store64(dst.row(j + k) + dstCol, reverseBytes(r[k]));
      }
    }
  }
  for (int i = fullRows; i < height; ++i) {
    const uint8_t* s = src.row(i);
    for (int j = 0; j < width; ++j) dst.row(j)[height - 1 - i] = s[j];
  }
  for (int j = fullCols; j < width; ++j) {
    uint8_t* d = dst.row(j);
    for (int i = 0; i < fullRows; ++i) d[height - 1 - i] = src.row(i)[j];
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
  } else if (angle == 90) {
    rotate90(s, d, width, height);
  } else {
    rotate270(s, d, width, height);
  }
}

}  // namespace internal
}  // namespace hux
