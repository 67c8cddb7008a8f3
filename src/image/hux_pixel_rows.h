// SPDX-License-Identifier: Apache-2.0
// Row kernels of the watermark: the sum of a run of 8-bit pixels, the units
// of a line of a glyph of the 8x16 font (which of its font pixels have ink),
// and ink painted where a line has it.
//
// On aarch64 they are written with NEON intrinsics (hux_pixel_rows.cpp), so
// that their speed does not hang on the compiler's vectoriser (clang widened
// every byte to 64 bits in the plain sum); elsewhere they are the inline
// plain loops of `portable`, which every build also keeps, so that tests
// compare the two bit for bit.
// Defining HUX_IMAGE_PORTABLE builds the plain loops only.
#ifndef HUX_IMAGE_HUX_PIXEL_ROWS_H
#define HUX_IMAGE_HUX_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(HUX_IMAGE_PORTABLE)
#define HUX_PIXEL_ROWS_NEON 1
#endif

namespace hux {
namespace internal {

// Whether paintUnits is a vector kernel in this build. Only then is painting
// every pixel of a glyph's lines through it cheaper than filling the ink's
// blocks one by one, which the plain build does.
#if defined(HUX_PIXEL_ROWS_NEON)
constexpr bool kPaintsLinesByUnits = true;
#else
constexpr bool kPaintsLinesByUnits = false;
#endif

// The units of a glyph line: kLineUnits bytes, 0xFF where the line has ink,
// 0 where it has none.
constexpr int kLineUnits = 16;

// The plain loops, inline: what every build but aarch64's runs, and what
// the tests hold the vector kernels to.
namespace portable {

inline uint64_t sumPixels(const uint8_t* p, size_t n) {
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) total += p[i];
  return total;
}

inline bool rowUnits(uint8_t bits, uint8_t units[kLineUnits]) {
  for (int u = 0; u < kLineUnits; ++u) units[u] = (u < 8 && (bits & (0x80 >> u)) != 0) ? 0xFF : 0;
  return bits != 0;
}

inline bool columnUnits(const uint8_t* glyph, int column, uint8_t units[kLineUnits]) {
  uint8_t any = 0;
  for (int u = 0; u < kLineUnits; ++u) {
    units[u] = (glyph[kLineUnits - 1 - u] & (0x80 >> column)) != 0 ? 0xFF : 0;
    any |= units[u];
  }
  return any != 0;
}

inline void paintUnits(uint8_t* p, const uint8_t* unitOf, const uint8_t units[kLineUnits], size_t n,
                       uint8_t ink) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t mask = units[unitOf[i]];
    p[i] = static_cast<uint8_t>((p[i] & ~mask) | (ink & mask));
  }
}

}  // namespace portable

#if defined(HUX_PIXEL_ROWS_NEON)

// The sum of the `n` pixels at `p`.
uint64_t sumPixels(const uint8_t* p, size_t n);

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

#else

inline uint64_t sumPixels(const uint8_t* p, size_t n) { return portable::sumPixels(p, n); }
inline bool rowUnits(uint8_t bits, uint8_t units[kLineUnits]) { return portable::rowUnits(bits, units); }
inline bool columnUnits(const uint8_t* glyph, int column, uint8_t units[kLineUnits]) {
  return portable::columnUnits(glyph, column, units);
}
inline void paintUnits(uint8_t* p, const uint8_t* unitOf, const uint8_t units[kLineUnits], size_t n,
                       uint8_t ink) {
  portable::paintUnits(p, unitOf, units, n, ink);
}

#endif

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_HUX_PIXEL_ROWS_H
