// SPDX-License-Identifier: Apache-2.0
// Descriptor checks.
#include "image/hux_image_check.h"

#include <cstdarg>
#include <cstdio>

#include "hux/hux_debug.h"
#include "image/hux_image_ops.h"

namespace hux {
namespace internal {

namespace {

// User space of the 64-bit targets ends at 2^48 (arm64 with 39- or 48-bit
// addresses, x86-64 with 47; larger spaces hand out higher addresses only to
// processes that ask for them). On arm64 the top byte of a pointer may carry
// a tag (heap pointers do on Android) that addressing ignores.
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr uint64_t kAddressEnd = uint64_t{1} << 48;
constexpr uint64_t kAddressBits = (uint64_t{1} << 56) - 1;
#else
constexpr uint64_t kAddressEnd = uint64_t{1} << 32;
constexpr uint64_t kAddressBits = 0xFFFFFFFFu;
#endif

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

bool Refusal::set(const char* format, ...) {
  if (refused()) return false;
  va_list args;
  va_start(args, format);
  vsnprintf(mText, sizeof(mText), format, args);
  va_end(args);
  return false;
}

bool checkedProduct(int64_t a, int64_t b, int64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

bool checkSize(int64_t width, int64_t height, bool needsPixels, Refusal& why) {
  if (width < 0 || height < 0) return why.set("has a negative size");
  if (needsPixels && (width == 0 || height == 0)) return why.set("has no pixels");
  return true;
}

bool checkSpan(const PlaneSpan& span, int plane, Refusal& why) {
  if (span.rows <= 0 || span.rowBytes <= 0) return true;
  if (magnitude(span.step) < span.rowBytes) {
    return why.set("plane %d row of %lld bytes exceeds its stride %lld", plane,
                   static_cast<long long>(span.rowBytes), static_cast<long long>(span.step));
  }
  // Rows and strides are 32-bit fields, rows of at most 6 bytes a pixel:
  // the distance from the first row to the last and the extent are far
  // below 2^63.
  const uint64_t reach = static_cast<uint64_t>(magnitude(span.step)) *
                         static_cast<uint64_t>(span.rows - 1);
  const uint64_t extent = reach + static_cast<uint64_t>(span.rowBytes);
  const uint64_t start = reinterpret_cast<uintptr_t>(span.data) & kAddressBits;
  const uint64_t low = span.step < 0 ? start - reach : start;
  if ((span.step < 0 && start < reach) || low > kAddressEnd || extent > kAddressEnd - low) {
    return why.set("plane %d of %llu bytes lies outside the address space", plane,
                   static_cast<unsigned long long>(extent));
  }
  return true;
}

void logRefusal(const char* kind, const char* path, const VImage& img, const Refusal& why) {
  HUX_LOG(HUX_PRIO_ERROR, "%s %s refused! img %s %s", kind, path, describeImg(img).c_str(),
          why.text());
}

PlaneSpan rowsOf(const VImage& img, int plane, int64_t rowBytes, int64_t rows) {
  return PlaneSpan{img.data[plane], rowBytes, rows, img.stride[plane]};
}

PlaneSpan blockOf(const VImage& img, int plane, int64_t bytes) {
  return PlaneSpan{img.data[plane], bytes, 1, bytes};
}

}  // namespace internal
}  // namespace hux
