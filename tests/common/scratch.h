// SPDX-License-Identifier: Apache-2.0
// Files of a test under the test work folder, one subfolder per family.
#ifndef XAMO_TESTS_COMMON_SCRATCH_H
#define XAMO_TESTS_COMMON_SCRATCH_H

#include <sys/stat.h>

#include <string>

namespace xamo_test {

// Path of `name` in the family's `folder`, which is made when missing.
inline std::string scratchPath(const std::string& folder, const std::string& name) {
  std::string dir = std::string(XAMO_TEST_WORK_DIR) + "/" + folder;
  ::mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_COMMON_SCRATCH_H
