// SPDX-License-Identifier: Apache-2.0
// BMP files as the library's dumps write them: 8-bit with a palette, 24-bit
// BGR, and 16-bit gray stored as bit fields.
#ifndef DUMP_VIEWER_BMP_READER_H
#define DUMP_VIEWER_BMP_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace dump_viewer {

// True when `bytes` start like a BMP file ("BM") whose size field matches.
bool looksLikeBmp(const std::vector<uint8_t>& bytes);

// Decodes a BMP file. 8-bit files give a gray picture when the palette is
// gray, else RGB; 24-bit files give RGB; 16-bit bit-field files (how
// GrayU16 images are dumped) give 16-bit gray. False with a reason in
// `error` for anything else or a truncated file.
bool decodeBmp(const std::vector<uint8_t>& bytes, Picture& picture, std::string& error);

}  // namespace dump_viewer

#endif  // DUMP_VIEWER_BMP_READER_H
