// SPDX-License-Identifier: Apache-2.0
// The watermark's row kernels against their plain loops and a sum computed
// here: on aarch64 the NEON kernels must give the portable loops' results
// bit for bit (elsewhere both names are the same loops, checked against the
// computed values).
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/hux_font_8x16.h"
#include "image/hux_pixel_rows.h"

namespace {

using hux::internal::kLineUnits;
namespace portable = hux::internal::portable;

// Lengths around the 16-pixel steps and the fold of the 16-bit lanes every
// 2048 pixels, of bright, dark and random pixels.
TEST(PixelRows, SumsMatchThePlainLoopAtEveryLength) {
  std::mt19937 rng(33);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {2032, 2047, 2048, 2049, 2064, 4096, 4111, 10007}) lengths.push_back(n);
  for (int fill : {255, 0, -1}) {
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << "fill " << fill << " length " << n);
      std::vector<uint8_t> pixels(n + 1);  // +1: one start off the 16-byte grid
      for (uint8_t& p : pixels) p = static_cast<uint8_t>(fill >= 0 ? fill : rng());
      const uint8_t* p = pixels.data() + 1;
      const uint64_t expected = std::accumulate(p, p + n, uint64_t{0});
      EXPECT_EQ(expected, portable::sumPixels(p, n));
      EXPECT_EQ(expected, hux::internal::sumPixels(p, n));
    }
  }
}

// Random runs, unit tables and inks: only the pixels below the length whose
// unit has ink take it, and the kernel agrees with the plain loop.
TEST(PixelRows, PaintingThroughUnitsMatchesThePlainLoop) {
  std::mt19937 rng(34);
  for (size_t n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
    for (uint8_t ink : {uint8_t{0}, uint8_t{255}}) {
      SCOPED_TRACE(testing::Message() << "length " << n << " ink " << int{ink});
      std::vector<uint8_t> unitOf(n + 16);
      for (uint8_t& u : unitOf) u = static_cast<uint8_t>(rng() % kLineUnits);
      uint8_t units[kLineUnits];
      for (uint8_t& u : units) u = (rng() & 1) ? 0xFF : 0;
      std::vector<uint8_t> before(n + 16);
      for (uint8_t& p : before) p = static_cast<uint8_t>(rng());
      std::vector<uint8_t> expected = before;
      for (size_t i = 0; i < n; ++i) {
        if (units[unitOf[i]] != 0) expected[i] = ink;
      }
      std::vector<uint8_t> plain = before, ours = before;
      portable::paintUnits(plain.data(), unitOf.data(), units, n, ink);
      hux::internal::paintUnits(ours.data(), unitOf.data(), units, n, ink);
      EXPECT_EQ(expected, plain);
      EXPECT_EQ(expected, ours);
    }
  }
}

// Every line of every glyph of the font, upright and turned.
TEST(PixelRows, GlyphLineUnitsMatchThePlainLoop) {
  using hux::internal::FONT_GLYPH_COLS;
  using hux::internal::FONT_GLYPH_COUNT;
  using hux::internal::FONT_GLYPH_ROWS;
  using hux::internal::kFont8x16;
  for (int code = 0; code < FONT_GLYPH_COUNT; ++code) {
    const uint8_t* glyph = kFont8x16[code];
    SCOPED_TRACE(testing::Message() << "glyph " << code);
    for (int row = 0; row < FONT_GLYPH_ROWS; ++row) {
      uint8_t plain[kLineUnits], ours[kLineUnits];
      EXPECT_EQ(glyph[row] != 0, portable::rowUnits(glyph[row], plain));
      EXPECT_EQ(glyph[row] != 0, hux::internal::rowUnits(glyph[row], ours));
      for (int u = 0; u < kLineUnits; ++u) {
        const bool inked = u < FONT_GLYPH_COLS && ((glyph[row] >> (7 - u)) & 1) != 0;
        EXPECT_EQ(inked ? 0xFF : 0, plain[u]) << "row " << row << " unit " << u;
        EXPECT_EQ(plain[u], ours[u]) << "row " << row << " unit " << u;
      }
    }
    for (int column = 0; column < FONT_GLYPH_COLS; ++column) {
      uint8_t plain[kLineUnits], ours[kLineUnits];
      const bool anyPlain = portable::columnUnits(glyph, column, plain);
      EXPECT_EQ(anyPlain, hux::internal::columnUnits(glyph, column, ours));
      bool any = false;
      for (int u = 0; u < kLineUnits; ++u) {
        const bool inked = ((glyph[FONT_GLYPH_ROWS - 1 - u] >> (7 - column)) & 1) != 0;
        any |= inked;
        EXPECT_EQ(inked ? 0xFF : 0, plain[u]) << "column " << column << " unit " << u;
        EXPECT_EQ(plain[u], ours[u]) << "column " << column << " unit " << u;
      }
      EXPECT_EQ(any, anyPlain) << "column " << column;
    }
  }
}

}  // namespace
