// SPDX-License-Identifier: Apache-2.0
// Files of a test under the test work folder, one subfolder per family.
// Test cases run as parallel processes that share the work folder, so every
// caller names its files (or its fresh folder) after itself.
#ifndef XAMO_TESTS_COMMON_SCRATCH_H
#define XAMO_TESTS_COMMON_SCRATCH_H

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace xamo_test {

// Makes `dir` and every missing folder above it; true when it exists after.
inline bool makeDirs(const std::string& dir) {
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    if (::mkdir(dir.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat info;
  return (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) && stat(dir.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

// Path of `name` in the family's `folder` (which may hold subfolders, as in
// "image/dumps"), made when missing.
inline std::string scratchPath(const std::string& folder, const std::string& name) {
  std::string dir = std::string(XAMO_TEST_WORK_DIR) + "/" + folder;
  makeDirs(dir);
  return dir + "/" + name;
}

// Removes `path` and, when it is a folder, everything below it, without
// following links; true when nothing is left of it.
inline bool removeTree(const std::string& path) {
  auto removeOne = [](const char* entry, const struct stat*, int, struct FTW*) {
    return ::remove(entry) == 0 ? 0 : -1;
  };
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// The folder `folder` under the test work folder, emptied (or made); its
// path, or "" when it could not be cleared or made.
inline std::string freshDir(const std::string& folder) {
  std::string dir = std::string(XAMO_TEST_WORK_DIR) + "/" + folder;
  if (!removeTree(dir) || !makeDirs(dir)) return std::string();
  return dir;
}

// "<suite>.<test>" of the running test, "" outside one: what a test puts in
// the names of its scratch files and folders.
inline std::string currentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "";
}

// The running test's own fresh folder in the family's `folder`; "" when it
// could not be made.
inline std::string freshTestDir(const std::string& folder) {
  return freshDir(folder + "/" + currentTestName());
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_COMMON_SCRATCH_H
