#include "diagnostics.h"

#include <cstdio>

namespace xdnn_host {

void writeDiagnostic(const std::string& text) {
  const std::string line = "libxdnn.so: " + text + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace xdnn_host
