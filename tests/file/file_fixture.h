// SPDX-License-Identifier: Apache-2.0
// Patterns and awkward files for the file tests.
#ifndef XAMO_TESTS_FILE_FILE_FIXTURE_H
#define XAMO_TESTS_FILE_FILE_FIXTURE_H

#include <cstddef>
#include <vector>

#include "common/files.h"

namespace xamo_test {


// Bytes that differ at every offset within a 251-byte period, so a shifted or
// misplaced chunk shows.
inline std::vector<char> pattern(size_t size) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A file whose reported size (4096) is larger than what reading it yields:
// it behaves like a file that shrank between the size and the read.
constexpr const char* kShortFile = "/sys/devices/system/cpu/online";

}  // namespace xamo_test

#endif  // XAMO_TESTS_FILE_FILE_FIXTURE_H
