// SPDX-License-Identifier: Apache-2.0
// The size and kind that a dump's file name carries: "<...>_<W>x<H>.<ext>".
#ifndef DUMP_VIEWER_DUMP_NAME_H
#define DUMP_VIEWER_DUMP_NAME_H

#include <string>

namespace dump_viewer {

struct DumpName {
  int width = 0;
  int height = 0;
  std::string extension;  // lower case, without the dot
};

// Parses the file name part of `path`. False when it does not end in
// "_<W>x<H>.<ext>" with positive decimal sizes.
bool parseDumpName(const std::string& path, DumpName& name);

// Parses "<W>x<H>" with positive decimal sizes.
bool parseSize(const std::string& text, int& width, int& height);

}  // namespace dump_viewer

#endif  // DUMP_VIEWER_DUMP_NAME_H
