// SPDX-License-Identifier: Apache-2.0
// Text drawing into the luma plane of an NV12/NV21 image (drawText).
//
// The text is laid out on a target plane: the luma plane itself, or, with
// `rotate`, the luma plane seen turned a quarter turn counter-clockwise (its
// width is the image's height). The turned target is never materialised:
// every rectangle of the target (a cell to average, a font pixel's block to
// fill) is mapped onto the luma rectangle it stands for and read or written
// there. The result is the same as turning the plane, drawing and turning it
// back, but the cost follows the cells drawn, not the size of the frame.
//
// Rows are reached as data[0] + row * stride[0], so bottom-up frames (a
// negative stride) are drawn like any other.
//
// Cells are clipped to the target: a cell that sticks out of the plane (only
// possible when the plane is smaller than one cell right of or below the
// origin) is averaged and drawn over its visible part only.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "hux/hux_debug.h"
#include "image/hux_font_8x16.h"
#include "image/hux_image_check.h"
#include "image/hux_image_ops.h"
#include "image/hux_pixel_rows.h"

namespace hux {
namespace internal {
namespace {

// Gap of blank pixel rows between two lines of text.
constexpr int64_t kLineGap = 16;

// Luma columns of a cell painted at a time: the unit table of a chunk
// lives on the stack.
constexpr int64_t kColumnChunk = 256;

// A line of a glyph has at most 16 units: its columns upright, its rows turned.
static_assert(FONT_GLYPH_ROWS == kLineUnits && FONT_GLYPH_COLS <= kLineUnits,
              "a glyph line must fit the unit table");

// A rectangle [row0, row1) x [col0, col1).
struct Rect {
  int64_t row0, row1, col0, col1;
  bool empty() const { return row0 >= row1 || col0 >= col1; }
};

// The plane the text is laid out on, as a view onto the luma plane.
class Target {
 public:
  Target(const VImage& img, bool turned)
      : mLuma(static_cast<uint8_t*>(img.data[0])),
        mStride(img.stride[0]),
        mLumaWidth(img.width),
        mTurned(turned),
        mWidth(turned ? img.height : img.width),
        mHeight(turned ? img.width : img.height) {}

  int64_t width() const { return mWidth; }
  int64_t height() const { return mHeight; }

  // `r` cut to the target's bounds.
  Rect clip(Rect r) const {
    if (r.row0 < 0) r.row0 = 0;
    if (r.col0 < 0) r.col0 = 0;
    if (r.row1 > mHeight) r.row1 = mHeight;
    if (r.col1 > mWidth) r.col1 = mWidth;
    return r;
  }

  // Sum of the pixels of a clipped, non-empty rectangle.
  uint64_t sum(const Rect& r) const {
    const Rect l = toLuma(r);
    uint64_t total = 0;
    for (int64_t row = l.row0; row < l.row1; ++row) {
      total += sumPixels(mLuma + row * mStride + l.col0, static_cast<size_t>(l.col1 - l.col0));
    }
    return total;
  }

  // Sets the pixels of a clipped rectangle (empty allowed) to `value`.
  void fill(const Rect& r, uint8_t value) const {
    if (r.empty()) return;
    const Rect l = toLuma(r);
    for (int64_t row = l.row0; row < l.row1; ++row) {
      std::memset(mLuma + row * mStride + l.col0, value, static_cast<size_t>(l.col1 - l.col0));
    }
  }

  // Paints the ink of `glyph`, drawn with font pixels of `block` square in
  // the cell `cell`, over `visible`, the cell's clipped, non-empty part:
  // through the row kernels where they are vector code, else block by block.
  void paintGlyph(const uint8_t* glyph, const Rect& cell, const Rect& visible, int64_t block,
                  uint8_t ink) const {
    if (kPaintsLinesByUnits) {
      paintLines(glyph, cell, visible, block, ink);
    } else {
      fillInkBlocks(glyph, cell, block, ink);
    }
  }

 private:
  // Fills the block of every font pixel with ink, clipped to the target.
  void fillInkBlocks(const uint8_t* glyph, const Rect& cell, int64_t block, uint8_t ink) const {
    for (int r = 0; r < FONT_GLYPH_ROWS; ++r) {
      const uint8_t bits = glyph[r];
      if (bits == 0) continue;
      const int64_t row0 = cell.row0 + r * block;
      for (int k = 0; k < FONT_GLYPH_COLS; ++k) {
        if ((bits & (0x80 >> k)) == 0) continue;
        const int64_t col0 = cell.col0 + k * block;
        fill(clip(Rect{row0, row0 + block, col0, col0 + block}), ink);
      }
    }
  }

  // Paints the lines of the glyph through the row kernels. Luma rows run
  // along the glyph's lines (its rows upright, its columns turned), `block`
  // rows per line; along a luma row every `block` pixels are one unit of the
  // line (a glyph column upright, a glyph row turned, last row first). The
  // unit of each luma column is worked out once per cell (per chunk of
  // columns), and each row of a line with ink is painted through it.
  void paintLines(const uint8_t* glyph, const Rect& cell, const Rect& visible, int64_t block,
                  uint8_t ink) const {
    const Rect whole = toLuma(cell);
    const Rect shown = toLuma(visible);
    const int lines = mTurned ? FONT_GLYPH_COLS : FONT_GLYPH_ROWS;
    uint8_t unitOf[kColumnChunk];
    for (int64_t col0 = shown.col0; col0 < shown.col1; col0 += kColumnChunk) {
      const int64_t n = std::min(kColumnChunk, shown.col1 - col0);
      int64_t unit = (col0 - whole.col0) / block;
      int64_t left = block - (col0 - whole.col0) % block;
      for (int64_t i = 0; i < n; ++i) {
        unitOf[i] = static_cast<uint8_t>(unit);
        if (--left == 0) {
          ++unit;
          left = block;
        }
      }
      for (int line = 0; line < lines; ++line) {
        uint8_t units[kLineUnits];
        if (!lineUnits(glyph, line, units)) continue;
        const int64_t row0 = std::max(whole.row0 + line * block, shown.row0);
        const int64_t row1 = std::min(whole.row0 + (line + 1) * block, shown.row1);
        for (int64_t row = row0; row < row1; ++row) {
          paintUnits(mLuma + row * mStride + col0, unitOf, units, static_cast<size_t>(n), ink);
        }
      }
    }
  }

  // Pixel (row, col) of the turned target is luma pixel (col, lumaWidth - 1 - row).
  Rect toLuma(const Rect& r) const {
    if (!mTurned) return r;
    return Rect{r.col0, r.col1, mLumaWidth - r.row1, mLumaWidth - r.row0};
  }

  // The units of line `line` of the glyph (0xFF where it has ink); false
  // when the line has none.
  bool lineUnits(const uint8_t* glyph, int line, uint8_t units[kLineUnits]) const {
    return mTurned ? columnUnits(glyph, line, units) : rowUnits(glyph[line], units);
  }

  uint8_t* mLuma;
  int64_t mStride;
  int64_t mLumaWidth;
  bool mTurned;
  int64_t mWidth;
  int64_t mHeight;
};

bool glyphHasInk(const uint8_t* glyph) {
  for (int r = 0; r < FONT_GLYPH_ROWS; ++r) {
    if (glyph[r] != 0) return true;
  }
  return false;
}

// Draws glyph `code` into the cell whose top-left target pixel is (top, left),
// in white on a dark cell and black on a bright one. Bytes without a glyph
// (128 and above) and blank glyphs leave the cell as it is.
void drawGlyph(const Target& target, unsigned char code, int64_t top, int64_t left,
               int64_t scale) {
  if (code >= FONT_GLYPH_COUNT) return;
  const uint8_t* glyph = kFont8x16[code];
  if (!glyphHasInk(glyph)) return;

  const int64_t block = 2 * scale;
  const Rect whole{top, top + FONT_GLYPH_ROWS * block, left, left + FONT_GLYPH_COLS * block};
  const Rect cell = target.clip(whole);
  if (cell.empty()) return;
  // The average is below 128 exactly when the sum is below 128 per pixel.
  const uint64_t pixels = static_cast<uint64_t>(cell.row1 - cell.row0) *
                          static_cast<uint64_t>(cell.col1 - cell.col0);
  const uint8_t ink = (target.sum(cell) < 128 * pixels) ? 255 : 0;

  target.paintGlyph(glyph, whole, cell, block, ink);
}

// Whether a Gray image of `width` x `height` can be described: a positive
// size whose buffer (rows of an 8-aligned stride) fits in 32 bits.
bool grayImageFits(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const int64_t stride = (static_cast<int64_t>(width) + 7) & ~int64_t{7};
  return stride * height <= std::numeric_limits<int32_t>::max();
}

// The luma plane as drawing reads and writes it: sizes that are not
// negative, rows that do not overlap, in memory that can exist. A negative
// stride is a bottom-up frame: data[0] is its top row and each row lies
// |stride| bytes below the one under it in memory.
bool lumaIsSound(const VImage& img) {
  Refusal why;
  return checkSize(img.width, img.height, false, why) &&
         checkSpan(rowsOf(img, 0, img.width, img.height), 0, why);
}

}  // namespace

int drawText(const VImage& img, const std::string& text, VPoint point, int scale, bool rotate) {
  if ((img.format != IMG_FMT_NV12 && img.format != IMG_FMT_NV21) || img.data[0] == nullptr ||
      img.data[1] == nullptr || text.empty() || !lumaIsSound(img)) {
    HUX_LOG(HUX_PRIO_ERROR, "invalid param!");
    HUX_LOG(HUX_PRIO_ERROR, "img wid %4d hei %4d str %4d data %p %p text %s", img.width,
            img.height, img.stride[0], img.data[0], img.data[1], text.c_str());
    return HUX_ERR_CHECK;
  }
  // Drawing is defined on a turned copy of the luma plane whether or not the
  // text is turned; an image whose turned copy cannot exist is refused alike.
  if (!grayImageFits(img.height, img.width)) {
    HUX_LOG(HUX_PRIO_ERROR, "createImage failed!");
    return HUX_ERR_NO_MEMORY;
  }
  if (scale < 1) return HUX_OK;

  const Target target(img, rotate);
  const int64_t s = scale;
  const int64_t cellWidth = FONT_GLYPH_COLS * 2 * s;
  const int64_t cellHeight = FONT_GLYPH_ROWS * 2 * s;
  const int64_t pitch = cellHeight + kLineGap;

  const int64_t x0 = (point.x >= 0 && point.x < target.width()) ? point.x : 0;
  const int64_t y0 = (point.y >= 0 && point.y < target.height()) ? point.y : 0;
  const int64_t roomRight = target.width() - x0;
  const int64_t roomBelow = target.height() - y0;
  const int64_t columns = (roomRight < cellWidth) ? 1 : roomRight / cellWidth;
  const int64_t lines = (roomBelow - cellHeight < kLineGap)
                            ? 1
                            : roomBelow / pitch + (roomBelow % pitch) / cellHeight;

  // Every line starts in its first cell, after a line feed as after a wrap.
  int64_t line = 0;
  int64_t column = 0;
  for (const char c : text) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code == 0) break;
    if (code == '\n') {
      column = 0;
      if (++line >= lines) break;
      continue;
    }
    if (column >= columns) {
      column = 0;
      if (++line >= lines) break;
    }
    drawGlyph(target, code, y0 + line * pitch, x0 + column * cellWidth, s);
    ++column;
  }
  return HUX_OK;
}

}  // namespace internal
}  // namespace hux
