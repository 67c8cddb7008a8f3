// SPDX-License-Identifier: Apache-2.0
// Internal BMP writer for 8-bit gray, 24-bit colour and 16-bit gray images.
//
// Every BMP dump goes through saveBmp: the descriptor is checked and the
// file's layout computed once, before anything is opened, and the file is
// written under a temporary name that replaces the target only when whole
// (internal::WriteMode::kReplace).
#ifndef HUX_IMAGE_BMP_IMAGE_H
#define HUX_IMAGE_BMP_IMAGE_H

#include "hux/hux_image.h"

namespace hux {
namespace internal {

// Writes `img` as a BMP file at `path`, choosing by format: B8G8R8, Gray and
// GrayU16 are written as they are; R8G8B8 is written through a B8G8R8 copy
// (the image itself when the copy cannot be allocated). HUX_OK on success;
// HUX_ERR_UNSUPPORTED, with one line and nothing opened, for any other
// format (a warn line), for a descriptor that cannot be true (a negative or
// zero size, rows that do not fit in the stride, a plane outside memory that
// can exist) and for an image whose file would exceed the format's 32-bit
// size fields (error lines); HUX_ERR_FILE when the file cannot be created or
// not written whole (it stops at the first failed write), the file that was
// at `path` then staying as it was.
int saveBmp(const char* path, const VImage& img);

// Writes one BMP file from an image of format B8G8R8, Gray or GrayU16, as it
// is: a bottom-up, uncompressed file (bit fields for GrayU16) with a
// 256-entry gray palette. Rows are padded to 4 bytes; the writer reads at
// most min(|stride[0]|, row length) bytes of each image row (a negative
// stride walks a bottom-up frame upwards from data[0], its top row). Results
// and refusals as for saveBmp.
int writeBmp(const char* path, const VImage& img);

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_BMP_IMAGE_H
