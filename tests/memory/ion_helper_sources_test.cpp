// SPDX-License-Identifier: Apache-2.0
// Where the share-buffer entry points come from. Each suite runs as its own
// process with its own library path (see CMakeLists.txt), since the table is
// built once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/standin_hooks.h"
#include "hux/hux_debug.h"
#include "hux/hux_ion_helper.h"

using xamo_test::kMemPoolLib;
using xamo_test::kPlatformCommonLib;
using xamo_test::StandIn;

namespace {

// The tests check which library hux::IonHelper takes its share-buffer functions from: the
// memory-pool library first, then the platform common one, or neither. The load leaves its trace
// in the log when the first helper is made, so each test starts its LogCapture before that and
// compares the lines through texts(), which puts the priority in front of each message. openError
// and missingEntryError ask the loader for its own wording to build the expected lines.
// expectWorkingHelper then runs a buffer through its whole life and reads the library's counters
// through StandIn.
std::vector<std::string> texts(const xamo_test::LogCapture& log) {
  std::vector<std::string> result;
  for (const xamo_test::LogLine& line : log.lines()) {
    std::string text = xamo_test::stripHead(line.text);
    // Addresses in these lines differ per run; their presence is checked.
    if (text.rfind("construct this ", 0) == 0) text = "construct";
    if (text.rfind("destruct  this ", 0) == 0) text = "destruct";
    result.push_back(std::to_string(line.prio) + " " + text);
  }
  return result;
}

// The loader's text for a library that cannot be opened.
std::string openError(const char* library) {
  // Repeating the failing open gets the loader's exact words, which depend on the platform and so
  // can't be written into the test.
  void* handle = dlopen(library, RTLD_NOW);
  if (handle != nullptr) {
    dlclose(handle);
    // This text matches no expected log line, so a library that opens against the suite's setup
    // shows up as a failed comparison.
    return "<" + std::string(library) + " opened>";
  }
  return dlerror();
}

// The loader's text for an entry `library` lacks.
std::string missingEntryError(const char* library, const char* entry) {
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) return dlerror();
  // dlerror has to be read right after the failed dlsym and copied, because the dlclose below may
  // replace or clear the message.
  std::string text = dlsym(handle, entry) == nullptr ? dlerror() : "<found>";
  dlclose(handle);
  return text;
}

// A helper that works end to end on `standIn`'s allocator.
void expectWorkingHelper(const StandIn& standIn) {
  hux::IonHelper helper("worker");
  ASSERT_TRUE(helper.valid());
  int fd = -1;
  void* data = nullptr;
  ASSERT_EQ(helper.malloc(4096, fd, &data), 0);
  // The count is exact, so callers must hold no share buffer of their own on this library.
  EXPECT_EQ(standIn.count("outstanding_share_buffers"), 1);
  EXPECT_EQ(helper.syncBeg(fd), 0);
  // Writing the last of the 4096 bytes shows that the whole size is mapped, and the write stays
  // between syncBeg and syncEnd.
  static_cast<char*>(data)[4095] = 1;
  EXPECT_EQ(helper.syncEnd(fd), 0);
  EXPECT_EQ(helper.free(fd, &data), 0);
  EXPECT_EQ(standIn.count("outstanding_share_buffers"), 0);
}

}  // namespace

TEST(PlatformCommonOnly, FallsBackAndNeverTags) {
  xamo_test::LogCapture log;
  {
    // The inner scope ends the helper before the log is compared, which is why a destruct line is
    // expected here and not in the other suites.
    hux::IonHelper helper("first");
    EXPECT_TRUE(helper.valid());
  }
  EXPECT_EQ(texts(log),
            (std::vector<std::string>{
                "6 dlopen(libxamo.mempool.so) failed! dlerror " + openError(kMemPoolLib),
                "4 dlopen libxamo_platform_common.so",
                "4 construct",
                "4 destruct",
            }));
  StandIn common = StandIn::platformCommon();
  expectWorkingHelper(common);
  // Both helpers are gone by now, so no handler may be left.
  EXPECT_EQ(common.count("outstanding_handlers"), 0);
  EXPECT_EQ(log.count("setShareBufTAG"), 0u);
}

TEST(MemPoolWithoutTag, WarnsAndUsesTheLibraryUntagged) {
  xamo_test::LogCapture log;
  hux::IonHelper helper("untagged");
  ASSERT_TRUE(helper.valid());
  EXPECT_EQ(texts(log), (std::vector<std::string>{
                            "5 dlsym(setShareBufTAG) failed! " +
                                missingEntryError(kMemPoolLib, "setShareBufTAG"),
                            "4 dlopen libxamo.mempool.so",
                            "4 construct",
                        }));
  StandIn pool = StandIn::memPool();
  expectWorkingHelper(pool);
  // The helper made at the top is still alive and accounts for the one handler; the one inside
  // expectWorkingHelper has already given its own back.
  EXPECT_EQ(pool.count("outstanding_handlers"), 1);
  EXPECT_EQ(pool.count("tagged_handlers"), 0);
  // A missing tag function alone must not lead to the fallback library being opened.
  EXPECT_FALSE(xamo_test::isLoaded(kPlatformCommonLib));
}

TEST(MemPoolWithoutRelease, ClosesItAndTriesTheFallback) {
  xamo_test::LogCapture log;
  hux::IonHelper helper("fallback");
  ASSERT_TRUE(helper.valid());
  // Nothing else holds the memory-pool library in this process.
  EXPECT_FALSE(xamo_test::isLoaded(kMemPoolLib));
  EXPECT_EQ(texts(log), (std::vector<std::string>{
                            "6 dlsym(xamoShareBufRelease) failed! " +
                                missingEntryError(kMemPoolLib, "xamoShareBufRelease"),
                            "4 dlopen libxamo_platform_common.so",
                            "4 construct",
                        }));
  StandIn common = StandIn::platformCommon();
  EXPECT_EQ(common.count("outstanding_handlers"), 1);
  expectWorkingHelper(common);
}

TEST(NoShareBufLibrary, EveryHelperIsInvalid) {
  xamo_test::LogCapture log;
  hux::IonHelper first("first");
  hux::IonHelper second(nullptr);
  // The three load lines appear once for two helpers, so a failed load is remembered and not tried
  // again. Each helper adds only its own handler error, and no construct line.
  EXPECT_EQ(
      texts(log),
      (std::vector<std::string>{
          "6 dlopen(libxamo.mempool.so) failed! dlerror " + openError(kMemPoolLib),
          "6 dlopen(libxamo_platform_common.so) failed! dlerror " + openError(kPlatformCommonLib),
          "5 load dma func symbol failed!",
          "6 xamoCreateShareBufAllocHandler failed!",
          "6 xamoCreateShareBufAllocHandler failed!",
      }));
  log.clear();
  for (const hux::IonHelper* helper : {&first, &second}) {
    EXPECT_FALSE(helper->valid());
    // Recognisable values go in so that the checks below can show that a refused call leaves both
    // the descriptor and the pointer untouched.
    int fd = 321;
    void* data = &fd;
    EXPECT_EQ(helper->malloc(64, fd, &data), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(helper->free(fd, &data), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(helper->syncBeg(fd), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(helper->syncEnd(fd), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(fd, 321);
    EXPECT_EQ(data, &fd);
  }
  // The eight refused calls must log nothing; the failure was already reported when the helpers
  // were made.
  EXPECT_EQ(log.size(), 0u);
}
