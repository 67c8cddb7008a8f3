// SPDX-License-Identifier: Apache-2.0
#include "diagnostics.h"

#include <cstdio>

namespace xdnn_host {
namespace {

void writeLine(const char* prefix, const std::string& text) {
  // Engine messages may span lines; the report stays one line.
  std::string line = prefix + text;
  for (char& ch : line) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void writeDiagnostic(const std::string& text) { writeLine("libxdnn.so: ", text); }

void writeNote(const std::string& text) { writeLine("libxdnn.so info: ", text); }

}  // namespace xdnn_host
