// SPDX-License-Identifier: Apache-2.0
// Reading and writing whole files in tests, with the standard library only
// (never through the library under test).
#ifndef XAMO_TESTS_COMMON_FILES_H
#define XAMO_TESTS_COMMON_FILES_H

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/scratch.h"

namespace xamo_test {

// The file's bytes, in the container asked for (std::vector<uint8_t>,
// std::vector<char> or std::string); empty when it cannot be read.
template <typename Bytes = std::vector<uint8_t>>
Bytes readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Replaces the file at `path` with `size` bytes at `data`; true when every
// byte was written.
inline bool writeFile(const std::string& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  file.close();
  return static_cast<bool>(file);
}
inline bool writeFile(const std::string& path, const std::string& bytes) {
  return writeFile(path, bytes.data(), bytes.size());
}
template <typename Byte>
bool writeFile(const std::string& path, const std::vector<Byte>& bytes) {
  static_assert(sizeof(Byte) == 1, "a vector of bytes");
  return writeFile(path, bytes.data(), bytes.size());
}

// Writes `bytes` (a string or a vector of bytes) to `name` in the family's
// scratch `folder` and returns the file's path.
template <typename Bytes>
std::string writeScratchFile(const std::string& folder, const std::string& name,
                             const Bytes& bytes) {
  std::string path = scratchPath(folder, name);
  writeFile(path, bytes);
  return path;
}

// The names in folder `dir`, hidden ones included ("." and ".." left out).
inline std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Whether anything exists at `path`.
inline bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_COMMON_FILES_H
