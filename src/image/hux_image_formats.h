// SPDX-License-Identifier: Apache-2.0
// What each image format code means to the library, in one table: its
// display name, the planes of a new image, the extensions of its dump files
// and how a dump writes it. Names, image creation, dumps and the BMP writer
// all read their answers here.
#ifndef HUX_IMAGE_HUX_IMAGE_FORMATS_H
#define HUX_IMAGE_HUX_IMAGE_FORMATS_H

#include <cstdint>

namespace hux {
namespace internal {

// Rows of a plane of a new image, from the image's height h.
enum class PlaneRows : uint8_t {
  kAll,      // h
  kHalf,     // (h + 1) >> 1
  kQuarter,  // (h + 3) >> 2
};

// What a dump does with an image of a format.
enum class DumpAction : uint8_t {
  kPlanes,       // writes the planes' bytes, by the format's RawLayout
  kBmp,          // writes a BMP file
  kBmpRefused,   // the BMP writer refuses it: one warn line, no file
  kSkip,         // no fixed layout to write: no file, no line
  kUnsupported,  // no file; one error line
};

// The bytes of a raw dump, with s0 and s1 the strides of planes 0 and 1, w
// the width and h the height.
enum class RawLayout : uint8_t {
  kNone,
  kPacked,          // s0 x h bytes of plane 0
  kPlanarQuarter,   // s0 x h of plane 0, then (s0 x h) / 4 of planes 1 and 2
  kSemiPlanarHalf,  // s0 x h of plane 0 and (s0 x h) / 2 of plane 1 when s0 is
                    // w; otherwise w bytes of each of the h rows of plane 0
                    // and of the first h / 2 rows of plane 1, both by s0
  kSemiPlanarFull,  // s0 x h of planes 0 and 1
  kSemiPlanarWide,  // s0 x h of plane 0, then (s1 x h) / 2 of plane 1
};

struct ImageFormatInfo {
  int32_t code;
  const char* name;  // "UNKNOWN" for codes not listed
  // A new image: `planes` planes (0: it cannot be created), each row
  // rowBytes(w) long before alignment. Dumps read rows of the same length.
  uint8_t planes;
  uint8_t rowNumerator;
  uint8_t rowDenominator;
  PlaneRows rows[3];
  // Dumps: the file name's extension and the action, with `raw` true and
  // false; the raw layout where an action is kPlanes.
  const char* rawExtension;
  const char* bmpExtension;
  DumpAction rawAction;
  DumpAction bmpAction;
  RawLayout rawLayout;
  // BMP files: bits per channel (0 when the BMP writer does not take the
  // format), channels, and whether red and blue change places on the way.
  uint8_t bmpBitsPerChannel;
  uint8_t bmpChannels;
  bool bmpSwapsRedAndBlue;

  // (w x rowNumerator) / rowDenominator, truncated; exact in 64 bits for
  // any 32-bit width.
  int64_t rowBytes(int64_t width) const { return width * rowNumerator / rowDenominator; }
  DumpAction dumpAction(bool raw) const { return raw ? rawAction : bmpAction; }
  const char* dumpExtension(bool raw) const { return raw ? rawExtension : bmpExtension; }
};

// The entry of `code`; codes that are not listed share one entry named
// "UNKNOWN" that cannot be created or dumped.
const ImageFormatInfo& imageFormat(int code);

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_HUX_IMAGE_FORMATS_H
