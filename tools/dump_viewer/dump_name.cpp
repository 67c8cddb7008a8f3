// SPDX-License-Identifier: Apache-2.0
// Dump file names.
#include "dump_name.h"

#include <cctype>
#include <climits>

namespace dump_viewer {

namespace {

// Extracts the size and extension from a dump's path. parseDumpName isolates the two parts,
// parseSize splits the size at its first 'x', and parsePositive accepts digits alone. The limit of
// nine digits keeps the sum within a 32-bit long.
bool parsePositive(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

bool parseSize(const std::string& text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return parsePositive(text.substr(0, x), width) && parsePositive(text.substr(x + 1), height);
}

bool parseDumpName(const std::string& path, DumpName& name) {
  size_t slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = file.rfind('.');
  // Searching backwards from the dot skips underscores in the extension, so "a_8x4.yuv_422_sp"
  // still yields 8x4.
  size_t underscore = file.rfind('_', dot);
  if (dot == std::string::npos || underscore == std::string::npos || dot == file.size() - 1) {
    return false;
  }
  if (!parseSize(file.substr(underscore + 1, dot - underscore - 1), name.width, name.height)) {
    return false;
  }
  name.extension.clear();
  for (char c : file.substr(dot + 1)) name.extension += static_cast<char>(tolower(c));
  return true;
}

}  // namespace dump_viewer
