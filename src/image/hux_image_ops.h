// SPDX-License-Identifier: Apache-2.0
// Internal image operations: format names, image creation and release,
// plane dumps, text drawing and the quarter-turn copy of a gray plane.
//
// None of these is exported; the Debugger's dump and watermark operations
// and the tests (through the internal archive) call them. No operation keeps
// state between calls; an image is used by one thread at a time.
#ifndef HUX_IMAGE_HUX_IMAGE_OPS_H
#define HUX_IMAGE_HUX_IMAGE_OPS_H

#include <string>

#include "hux/hux_image.h"

namespace hux {

class MemAlloctor;

namespace internal {

// The display name of a format code ("NV12", "Gray", ...); "UNKNOWN" for a
// code that is not listed in ImageFormat.
std::string formatName(int format);

// "wid %4d hei %4d str %4d data %p %p fmt %s" of the image's width, height,
// stride[0], data[0], data[1] and format name, at most 127 characters.
std::string describeImg(const VImage& img);

// Allocates one buffer holding every plane of a `width` x `height` image of
// `format` and describes it in `img`. Each plane's stride is the format's row
// length rounded up to a multiple of 8; planes follow each other in the
// buffer. The buffer comes from `memAlloctor` (plain form), or from the C
// heap when it is null. HUX_OK on success; HUX_ERR_UNSUPPORTED for a format
// without a layout, a zero or negative size, or a buffer that would not fit
// in 32 bits; HUX_ERR_NO_MEMORY when the allocation fails. On failure `img`
// is left cleared. The caller owns the image and releases it with deleteImg
// and the same allocator.
int createImg(MemAlloctor* memAlloctor, int width, int height, int format, VImage& img);

// Releases an image made by createImg with the same allocator (only data[0]
// is freed: the other planes share its buffer) and clears `img`. A cleared
// descriptor is only cleared. Always HUX_OK.
int deleteImg(MemAlloctor* memAlloctor, VImage& img);

// Owns one image made by createImg for the scope of a call, releasing it with
// the same allocator. Neither copied nor moved.
class ScopedImage {
 public:
  ScopedImage(MemAlloctor* memAlloctor, int width, int height, int format);
  ~ScopedImage();
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  ScopedImage(ScopedImage&&) = delete;
  ScopedImage& operator=(ScopedImage&&) = delete;

  // True when the image got its memory (its first plane is set).
  bool allocated() const { return mImg.data[0] != nullptr; }
  // The image's descriptor (cleared when not allocated). The pixels may be
  // written through it; the descriptor itself stays owned here.
  VImage image() const { return mImg; }

 private:
  MemAlloctor* mMemAlloctor;
  VImage mImg;
};

// Writes the image's planes, or its BMP file, to `filePath` as the format
// table says for `raw`: raw bytes for the YUV formats (and for B8G8R8,
// R8G8B8 and Gray when `raw`), BMP for B8G8R8, R8G8B8, Gray and GrayU16. The
// descriptor is checked first: a negative or zero size, rows that do not
// fit in their stride, a plane outside memory that can exist, or a negative
// stride where the layout writes a plane as one block, give
// HUX_ERR_UNSUPPORTED after one line, with nothing opened. The file is
// written under a temporary name beside `filePath` and renamed over it
// once complete, so a failed dump leaves the file that was there (or a
// link planted there) as it was. HUX_OK when the format was handled (also
// when the BMP writer refused the format, or writing failed: one line);
// HUX_ERR_CHECK for a null first plane or an empty path;
// HUX_ERR_UNSUPPORTED for an unsupported format.
int dumpImg(const VImage& img, const std::string& filePath, bool raw = false);

// Draws `text` with the built-in 8x16 font at `scale` into the luma plane of
// an NV12 or NV21 image, from `point` on; with `rotate` the text is drawn
// turned a quarter turn (running top to bottom). Bottom-up frames, with a
// negative stride[0] whose magnitude is at least the width, are drawn as
// well. HUX_OK after drawing, HUX_ERR_CHECK for invalid arguments (a
// negative size, a stride magnitude below the width and a luma plane
// outside memory that can exist among them), HUX_ERR_NO_MEMORY when the
// temporary image cannot be allocated.
int drawText(const VImage& img, const std::string& text, VPoint point, int scale, bool rotate);

// Copies the first plane of `src` into the first plane of `dst` turned by
// `angle`: 90 (counter-clockwise) or 270 (clockwise); any other angle copies
// nothing. `dst` has the transposed size (width = src height, height = src
// width). For src of W columns and H rows: 90 sends row i, column j to row
// W - 1 - j, column i; 270 sends it to row j, column H - 1 - i.
void rotateGray(const VImage& src, VImage& dst, int angle);

}  // namespace internal
}  // namespace hux

#endif  // HUX_IMAGE_HUX_IMAGE_OPS_H
