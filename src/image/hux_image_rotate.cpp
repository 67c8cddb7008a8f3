// Quarter-turn copy of an 8-bit plane (rotateGray).
//
// The plane is cut into 8x8 tiles. A tile is loaded as eight 64-bit words
// (one per source row), transposed inside those words with three rounds of
// masked swaps, and stored as eight words (one per destination row); the
// mirror half of a turn comes from the order in which rows are loaded and
// stored. Two neighbouring tiles share the word operations through GCC/Clang
// vector types (SSE2 or NEON registers, no intrinsics). Tiles are walked in
// strips of source columns, so that the destination rows a strip writes stay
// in the data cache until their cache lines are full. The edges that do not
// fill a pair of tiles are copied pixel by pixel.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hux_image_ops.h"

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

// Row m of kLanes tiles side by side: lane l is row m of tile l, a
// little-endian word (byte k is column k). GCC and Clang keep it in one
// vector register; other compilers get an array and plain loops.
#if defined(__GNUC__) || defined(__clang__)
typedef uint64_t TileRow __attribute__((vector_size(kLanes * sizeof(uint64_t))));
inline uint64_t lane(const TileRow& r, int l) { return r[l]; }

inline void swapUnits(TileRow& a, TileRow& b, int bits, uint64_t evenMask) {
  const TileRow t = ((a >> bits) ^ b) & evenMask;
  b ^= t;
  a ^= t << bits;
}
#else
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
#endif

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
      for (int j = strip; j < stripEnd; j += kBlockColumns) {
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
      }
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
