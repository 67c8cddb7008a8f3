// SPDX-License-Identifier: Apache-2.0
// Scratch files for the file tests.
#ifndef XAMO_TESTS_FILE_FILE_FIXTURE_H
#define XAMO_TESTS_FILE_FILE_FIXTURE_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/scratch.h"

namespace file_test {

inline std::string scratchPath(const std::string& name) {
  return xamo_test::scratchPath("file", name);
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

}  // namespace file_test

#endif  // XAMO_TESTS_FILE_FILE_FIXTURE_H
