// SPDX-License-Identifier: Apache-2.0
// The NEON row kernels of the watermark (hux_pixel_rows.h); other builds
// have the header's inline loops and nothing here.
#include "image/hux_pixel_rows.h"

#if defined(HUX_PIXEL_ROWS_NEON)
#include <arm_neon.h>
#endif

namespace hux {
namespace internal {

#if defined(HUX_PIXEL_ROWS_NEON)

// 16 pixels at a time into eight 16-bit lanes (UADALP adds two pixels to a
// lane); a lane holds at most 128 such steps (128 * 510 < 65536) before it
// is folded into the 64-bit total.
uint64_t sumPixels(const uint8_t* p, size_t n) {
  constexpr size_t kStepsPerFold = 128;
  uint64_t total = 0;
  while (n >= 16) {
    size_t steps = n / 16 < kStepsPerFold ? n / 16 : kStepsPerFold;
    n -= steps * 16;
    uint16x8_t lanes = vdupq_n_u16(0);
    for (; steps > 0; --steps, p += 16) lanes = vpadalq_u8(lanes, vld1q_u8(p));
    total += vaddlvq_u16(lanes);
  }
  return total + portable::sumPixels(p, n);
}

// CMTST of the row's byte against each unit's bit.
bool rowUnits(uint8_t bits, uint8_t units[kLineUnits]) {
  static const uint8_t kBits[kLineUnits] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  vst1q_u8(units, vtstq_u8(vdupq_n_u8(bits), vld1q_u8(kBits)));
  return bits != 0;
}

// The 16 rows reversed (REV64 within each half, then the halves swapped),
// tested against the column's bit.
bool columnUnits(const uint8_t* glyph, int column, uint8_t units[kLineUnits]) {
  const uint8x16_t halves = vrev64q_u8(vld1q_u8(glyph));
  const uint8x16_t reversed = vextq_u8(halves, halves, 8);
  const uint8x16_t inked = vtstq_u8(reversed, vdupq_n_u8(static_cast<uint8_t>(0x80 >> column)));
  vst1q_u8(units, inked);
  return vmaxvq_u8(inked) != 0;
}

// The units are a 16-byte table: TBL looks up 16 pixels' masks at once.
void paintUnits(uint8_t* p, const uint8_t* unitOf, const uint8_t units[kLineUnits], size_t n,
                uint8_t ink) {
  const uint8x16_t table = vld1q_u8(units);
  const uint8x16_t inks = vdupq_n_u8(ink);
  for (; n >= 16; n -= 16, p += 16, unitOf += 16) {
    const uint8x16_t mask = vqtbl1q_u8(table, vld1q_u8(unitOf));
    vst1q_u8(p, vbslq_u8(mask, inks, vld1q_u8(p)));
  }
  portable::paintUnits(p, unitOf, units, n, ink);
}

#endif

}  // namespace internal
}  // namespace hux
