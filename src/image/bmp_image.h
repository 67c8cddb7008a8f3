// SPDX-License-Identifier: Apache-2.0
// Internal BMP writer for 8-bit gray, 24-bit colour and 16-bit gray images.
#ifndef HUX_IMAGE_BMP_IMAGE_H
#define HUX_IMAGE_BMP_IMAGE_H

#include "hux/hux_image.h"

namespace hux {
namespace internal {

// Writes `img` as a BMP file at `path`, choosing by format: B8G8R8, Gray and
// GrayU16 are written as they are; R8G8B8 is written through a B8G8R8 copy
// (the image itself when the copy cannot be allocated). HUX_OK on success,
// HUX_ERR_UNSUPPORTED for any other format (one warn line, no file) and for an
// image whose file would exceed the format's 32-bit size fields (one error
// line, no file), HUX_ERR_FILE when the file cannot be created or not written
// whole.
int saveBmp(const char* path, const VImage& img);

// Writes one BMP file from an image of format B8G8R8, Gray or GrayU16: a
// bottom-up, uncompressed file (bit fields for GrayU16) with a 256-entry gray
// palette. Rows are padded to 4 bytes; the writer reads at most
// min(stride[0], row length) bytes of each image row. HUX_OK;
// HUX_ERR_UNSUPPORTED when the file would exceed 4 GiB - 1 bytes, the limit of
// the format's size fields (one error line, nothing opened); HUX_ERR_FILE when
// the file cannot be created or not written whole.
int writeBmp(const char* path, const VImage& img);

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_BMP_IMAGE_H
