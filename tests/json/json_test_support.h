// SPDX-License-Identifier: Apache-2.0
// Files in the test scratch folder and failing cJSON allocations.
#ifndef XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H
#define XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace json_test {

// A path in the scratch folder; tests run as parallel processes, so every
// caller passes a name of its own.
inline std::string scratchPath(const std::string& name) {
  return std::string(XAMO_TEST_WORK_DIR) + "/json_" + name;
}

inline std::string writeScratchFile(const std::string& name, const std::string& bytes) {
  std::string path = scratchPath(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string readFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// While alive, cJSON's allocation number `failAt` (1 = the next one) and
// every later one fail.
class CjsonAllocationFailure {
 public:
  explicit CjsonAllocationFailure(int failAt) {
    countdown() = failAt;
    cJSON_Hooks hooks{&CjsonAllocationFailure::allocate, &free};
    cJSON_InitHooks(&hooks);
  }
  ~CjsonAllocationFailure() { cJSON_InitHooks(nullptr); }
  CjsonAllocationFailure(const CjsonAllocationFailure&) = delete;
  CjsonAllocationFailure& operator=(const CjsonAllocationFailure&) = delete;

 private:
  static int& countdown() {
    static int remaining = 0;
    return remaining;
  }
  static void* allocate(size_t size) {
    if (--countdown() <= 0) return nullptr;
    return malloc(size);
  }
};

}  // namespace json_test

#endif  // XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H
