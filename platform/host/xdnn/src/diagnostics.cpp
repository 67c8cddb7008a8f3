// SPDX-License-Identifier: Apache-2.0
#include "diagnostics.h"

#include <cstdio>

namespace xdnn_host {

void writeDiagnostic(const std::string& text) {
  // Engine messages may span lines; the report stays one line.
  std::string line = "libxdnn.so: " + text;
  for (char& ch : line) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace xdnn_host
