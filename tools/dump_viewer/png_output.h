// SPDX-License-Identifier: Apache-2.0
// Writes a picture as a PNG file with libpng.
#ifndef DUMP_VIEWER_PNG_OUTPUT_H
#define DUMP_VIEWER_PNG_OUTPUT_H

#include <string>

#include "picture.h"

namespace dump_viewer {

// False with a reason in `error` when the file cannot be written.
bool writePng(const std::string& path, Picture& picture, std::string& error);

}  // namespace dump_viewer

#endif  // DUMP_VIEWER_PNG_OUTPUT_H
