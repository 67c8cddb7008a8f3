// SPDX-License-Identifier: Apache-2.0
// Row kernels of the watermark: the sum of a run of 8-bit pixels, the units
// of a line of a glyph of the 8x16 font (which of its font pixels have ink),
// and ink painted where a line has it.
//
// On aarch64 they are written with NEON intrinsics, so that their speed does
// not hang on the compiler's vectoriser (clang widened every byte to 64 bits
// in the plain sum); elsewhere they are the plain loops of `portable`, which
// every build also keeps, so that tests compare the two bit for bit.
// Defining HUX_IMAGE_PORTABLE builds the plain loops only.
#ifndef HUX_IMAGE_HUX_PIXEL_ROWS_H
#define HUX_IMAGE_HUX_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>

namespace hux {
namespace internal {

// The sum of the `n` pixels at `p`.
uint64_t sumPixels(const uint8_t* p, size_t n);

// The units of a glyph line: kLineUnits bytes, 0xFF where the line has ink,
// 0 where it has none.
constexpr int kLineUnits = 16;

// The units of an upright line, glyph row `bits` (bit 7 the leftmost pixel):
// units[u] is 0xFF where bit 7 - u is set, for u below 8, and 0 beyond.
// False when the row has no ink.
bool rowUnits(uint8_t bits, uint8_t units[kLineUnits]);

// The units of a turned line, glyph column `column` (0 leftmost) of the 16
// rows of `glyph`, last row first: units[u] is 0xFF where row 15 - u has ink
// in that column. False when the column has none.
bool columnUnits(const uint8_t* glyph, int column, uint8_t units[kLineUnits]);

// For i below `n`: sets p[i] to `ink` where units[unitOf[i]] is 0xFF and
// leaves it where that is 0. Every unitOf[i] is below kLineUnits.
void paintUnits(uint8_t* p, const uint8_t* unitOf, const uint8_t units[kLineUnits], size_t n,
                uint8_t ink);

namespace portable {
uint64_t sumPixels(const uint8_t* p, size_t n);
bool rowUnits(uint8_t bits, uint8_t units[kLineUnits]);
bool columnUnits(const uint8_t* glyph, int column, uint8_t units[kLineUnits]);
void paintUnits(uint8_t* p, const uint8_t* unitOf, const uint8_t units[kLineUnits], size_t n,
                uint8_t ink);
}  // namespace portable

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_HUX_PIXEL_ROWS_H
