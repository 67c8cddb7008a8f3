// SPDX-License-Identifier: Apache-2.0
// Which entry points the libxdnn.so on the library path lacks. The build
// makes the full stand-in and two variants; each run names the entries it
// expects to be missing in XDNN_EXPECT_MISSING (comma separated, empty for
// none).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "entry_names.h"

namespace {

constexpr const char* kEntries[] = {
#define XDNN_TEST_ENTRY_NAME(name, required) #name,
    XDNN_RUNTIME_ENTRIES(XDNN_TEST_ENTRY_NAME)
#undef XDNN_TEST_ENTRY_NAME
};

std::vector<std::string> expectedMissing() {
  std::vector<std::string> names;
  const char* list = getenv("XDNN_EXPECT_MISSING");
  std::stringstream in(list != nullptr ? list : "");
  std::string name;
  while (std::getline(in, name, ',')) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

TEST(XdnnVariants, LibraryOnThePathLacksExactlyTheExpectedEntries) {
  void* library = dlopen("libxdnn.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  std::vector<std::string> missing;
  for (const char* name : kEntries) {
    if (dlsym(library, name) == nullptr) missing.push_back(name);
  }
  EXPECT_EQ(missing, expectedMissing());
  dlclose(library);
}

}  // namespace
