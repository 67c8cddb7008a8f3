// SPDX-License-Identifier: Apache-2.0
// The host runtime's own reading of TFLite files: the identifier and the
// subgraph selection must stay inside the bytes, and a selected file must
// keep the original's size and name exactly one subgraph.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tflite/tflite_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!xdnn_host::hasTfliteIdentifier(data, size)) return 0;
  for (int index : {0, 1, 2}) {
    std::vector<uint8_t> out;
    uint32_t count = 0;
    std::string why;
    bool ok = xdnn_host::selectTfliteSubgraph(data, size, index, out, count, why);
    if (ok != why.empty()) abort();
    if (!ok) continue;
    if (out.size() != size || static_cast<uint32_t>(index) >= count) abort();
    std::vector<uint8_t> again;
    uint32_t one = 0;
    if (!xdnn_host::selectTfliteSubgraph(out.data(), out.size(), 0, again, one, why) || one != 1) abort();
    if (count == 1 && memcmp(out.data(), data, size) != 0) abort();
  }
  return 0;
}
