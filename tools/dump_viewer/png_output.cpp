// SPDX-License-Identifier: Apache-2.0
// PNG output through libpng.
#include "png_output.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace dump_viewer {

namespace {

// libpng reports errors by longjmp: keep this frame free of objects with
// destructors.
bool writeRows(FILE* file, Picture& picture, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    error = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // libpng's errors jump back to this setjmp, which must therefore be armed before the first call
  // that writes. The null test comes first, so a failed info allocation shares the same cleanup.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed to write the file";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), picture.bitDepth,
               picture.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows go out unchanged: the picture already holds 16-bit samples big-endian, so no byte swap is
  // requested from libpng.
  for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(const std::string& path, Picture& picture, std::string& error) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  bool written = writeRows(file, picture, error);
  // fclose flushes buffered data, so a full disk may show up only here. It runs after a failed
  // write as well, but then the earlier error text is kept.
  if (fclose(file) != 0 && written) {
    error = "cannot write " + path + ": " + strerror(errno);
    written = false;
  }
  return written;
}

}  // namespace dump_viewer
