// SPDX-License-Identifier: Apache-2.0
// Raw dumps: the byte layouts that the library's image dumps write, decoded
// to a picture.
#ifndef DUMP_VIEWER_RAW_DECODER_H
#define DUMP_VIEWER_RAW_DECODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace dump_viewer {

enum class RawFormat { Gray, Bgr, Rgb, Nv12, Nv21, I420, Yv12, Nv16, Nv61, Yuyv, Yvyu, P010, P016 };

// A format by a dump extension ("nv12", "gray", "bgr", ...) or a format's
// display name ("I420", "YUV_422_SP", "P010", ...), case-insensitive.
bool rawFormatByName(const std::string& name, RawFormat& format);

// The names accepted by rawFormatByName, for the usage text.
const char* rawFormatNames();

struct RawOptions {
  int width = 0;
  int height = 0;
  int stride = 0;          // bytes per row of the first plane; 0: from the file size
  bool fullRange = false;  // YUV samples span 0..255 instead of 16..235
};

// Decodes the dump `bytes`. Gray gives a gray picture, everything else RGB
// (BT.601). False with a reason in `error` when the bytes are too few for
// the size, or the stride is shorter than a row.
bool decodeRaw(const std::vector<uint8_t>& bytes, RawFormat format, const RawOptions& options,
               Picture& picture, std::string& error);

}  // namespace dump_viewer

#endif  // DUMP_VIEWER_RAW_DECODER_H
