// SPDX-License-Identifier: Apache-2.0
// Container files for the tests, made with the packing library that the
// command-line tool uses.
#ifndef XAMO_TESTS_BINDATA_BINDATA_FIXTURE_H
#define XAMO_TESTS_BINDATA_BINDATA_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "bindata_pack.h"
#include "common/files.h"

namespace xamo_test {

// Turns entries described in test code into container files. A test builds entries with entry(),
// has the packing library make bytes of them, may alter these with putU32, and gets a loadable
// path from writeContainer.
inline std::string fixturePath(const std::string& name) {
  return std::string(XAMO_SOURCE_DIR) + "/tests/bindata/data/" + name;
}

inline bindata_pack::PackEntry entry(const std::string& name, int32_t type,
                                     std::vector<uint32_t> dims, std::vector<std::string> values,
                                     int32_t attr0 = 0, int32_t attr1 = 0) {
  bindata_pack::PackEntry e;
  e.name = name;
  e.type = type;
  e.attr0 = attr0;
  e.attr1 = attr1;
  // Dimensions after the fourth are dropped, and those not given keep the value a new PackEntry
  // has.
  for (size_t i = 0; i < dims.size() && i < 4; ++i) e.dims[i] = dims[i];
  std::string error;
  bindata_pack::encodeValues(type, values, e.data, error);
  return e;
}

inline std::string writeContainer(const std::string& name, const std::vector<uint8_t>& bytes) {
  return writeScratchFile("bindata", name, bytes);
}

// Writes in the host's byte order. Nothing checks the range, so offset + 4 must not exceed
// bytes.size().
inline void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  memcpy(bytes.data() + offset, &value, sizeof(value));
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_BINDATA_BINDATA_FIXTURE_H
