// SPDX-License-Identifier: Apache-2.0
// Checks of caller-described images, made before any pixel is read or
// written: the dumps, the BMP writer, the watermark and image creation all
// ask here.
//
// A descriptor is taken at its word only where its word can be true: sizes
// are not negative, a row fits in its stride, and every plane an operation
// reads lies in memory that can exist. All sizes are computed in checked
// 64-bit arithmetic, so no product of two fields can wrap.
#ifndef HUX_IMAGE_HUX_IMAGE_CHECK_H
#define HUX_IMAGE_HUX_IMAGE_CHECK_H

#include <cstdint>

#include "hux/hux_image.h"

namespace hux {
namespace internal {

// Why a check refused a descriptor: a short text for the caller's one log
// line ("has a negative size", "plane 1 row of 8 bytes exceeds its stride
// 4", ...), empty while the descriptor is sound. No allocation.
class Refusal {
 public:
  Refusal() { mText[0] = '\0'; }
  bool refused() const { return mText[0] != '\0'; }
  const char* text() const { return mText; }
  // Records the first reason only; later ones keep it. Returns false, so a
  // check can end with `return why.set(...)`.
  bool set(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  char mText[96];
};

// One plane's bytes as an operation reads them: `rows` rows of `rowBytes`
// bytes, row r starting r x `step` bytes after `data`. A negative step goes
// upwards in memory (a bottom-up frame: `data` is its top row).
struct PlaneSpan {
  const void* data;
  int64_t rowBytes;
  int64_t rows;
  int64_t step;

  int64_t bytes() const { return rowBytes * rows; }  // at most 2^62 + 2^34
};

// a x b in 64 bits; false when it does not fit.
bool checkedProduct(int64_t a, int64_t b, int64_t& out);

// Refuses a negative width or height, and a zero one too when the
// operation needs pixels.
bool checkSize(int64_t width, int64_t height, bool needsPixels, Refusal& why);

// Refuses rows longer than their step (|stride| below the row's bytes: the
// rows would overlap) and a span that cannot lie in memory: one that would
// reach below address 0 or beyond the end of user space. `plane` names the
// plane in the reason. A span without rows or bytes is sound.
bool checkSpan(const PlaneSpan& span, int plane, Refusal& why);

// Writes the one line of a refused descriptor at error level: "<kind>
// <path> refused! img <describeImg> <reason>".
void logRefusal(const char* kind, const char* path, const VImage& img, const Refusal& why);

// Plane `plane` of `img` read as `rows` rows of `rowBytes` bytes, one
// stride apart.
PlaneSpan rowsOf(const VImage& img, int plane, int64_t rowBytes, int64_t rows);
// The first `bytes` bytes of plane `plane`, read as one block.
PlaneSpan blockOf(const VImage& img, int plane, int64_t bytes);

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_HUX_IMAGE_CHECK_H
