// SPDX-License-Identifier: Apache-2.0
// The container of the BinData look-ups, shared by the Google Benchmark pair
// and the instruction-count case: 1000 names of entries of 16 bytes each,
// looked up in a shuffled order.
#ifndef XAMO_BENCH_FILES_BINDATA_LOOKUP_H
#define XAMO_BENCH_FILES_BINDATA_LOOKUP_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bindata_pack.h"

namespace xamo_bench {

struct BinDataLookup {
  std::string path;
  std::vector<std::string> stored;  // in file order
  std::vector<std::string> names;   // shuffled, the order of the look-ups
};

// Writes the container to `path`.
inline BinDataLookup makeBinDataLookup(const std::string& path) {
  BinDataLookup result;
  std::vector<bindata_pack::PackEntry> entries;
  for (int i = 0; i < 1000; ++i) {
    bindata_pack::PackEntry entry;
    entry.name = "calibration_table_" + std::to_string(i);
    entry.type = 8;
    entry.dims[0] = 4;
    entry.data.assign(16, static_cast<uint8_t>(i));
    entries.push_back(entry);
    result.stored.push_back(entry.name);
  }
  result.names = result.stored;
  srand(7);
  for (size_t i = result.names.size() - 1; i > 0; --i) {
    std::swap(result.names[i], result.names[static_cast<size_t>(rand()) % (i + 1)]);
  }
  result.path = path;
  bindata_pack::writeFile(result.path, bindata_pack::pack(entries));
  return result;
}

}  // namespace xamo_bench

#endif  // XAMO_BENCH_FILES_BINDATA_LOOKUP_H
