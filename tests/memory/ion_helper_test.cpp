// SPDX-License-Identifier: Apache-2.0
// IonHelper with both share-buffer stand-ins on the library path: the
// handler comes from libxamo.mempool.so. Every test is its own process.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "common/standin_hooks.h"
#include "hux/hux_debug.h"
#include "hux/hux_ion_helper.h"

using xamo_test::ptrText;
using xamo_test::StandIn;

namespace {

// Value of `key` in a stand-in's call text "entry(key=value key=value)".
std::string field(const std::string& call, const std::string& key) {
  // The first `key=` anywhere in the text wins, so a key must not be the tail of an earlier key's
  // name. For "f(handler=0x10 tag=a)" and "handler", the match is at 2, the value starts at 2 + 7
  // + 1 = 10 and ends before the space at 14.
  size_t start = call.find(key + "=");
  if (start == std::string::npos) return "<missing " + key + ">";
  start += key.size() + 1;
  // A value ends at the next space or closing parenthesis, so one that contains a space comes back
  // cut short.
  size_t end = call.find_first_of(" )", start);
  return call.substr(start, end - start);
}

// "construct this <helper> mData <record> bufHandle <handler> name <tag>":
// the parts the test can know.
void expectLifeLine(const xamo_test::LogLine& line, const char* verb, const std::string& helper,
                    const std::string& tag) {
  EXPECT_EQ(line.prio, hux::HUX_PRIO_INFO);
  const std::string text = xamo_test::stripHead(line.text);
  const std::string head = std::string(verb) + " this " + helper + " mData 0x";
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NE(text.find(" bufHandle 0x"), std::string::npos) << text;
  const std::string tail = " name " + tag;
  // The subtraction below is unsigned and would wrap on a text shorter than the tail. A failed
  // ASSERT here leaves only this function; the calling test goes on.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

}  // namespace

TEST(IonHelper, TagsTheHandlerWithItsName) {
  const std::string eighty(80, 'x');
  struct Case {
    const char* name;
    std::string tag;
  };
  const Case cases[] = {
      {nullptr, "default"},
      {"", ""},
      {"camera_ai", "camera_ai"},
      {eighty.c_str(), std::string(63, 'x')},
  };
  // It lives until the test ends, so its handler is part of each count below: 2 while a case's
  // helper exists, 1 after it is gone.
  hux::IonHelper warmUp("warm-up");  // builds the table and logs its line
  StandIn pool = StandIn::memPool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    xamo_test::LogCapture log;
    std::string address;  // the helper's, for its destruct line
    {
      hux::IonHelper helper(c.name);
      address = ptrText(&helper);
      EXPECT_TRUE(helper.valid());
      EXPECT_EQ(pool.count("tagged_handlers"), 2);
      const std::string call = pool.lastCall("setShareBufTAG");
      // Comparing from " tag=" to the end of the text, closing parenthesis included, catches a tag
      // that is too long as well as a wrong one.
      EXPECT_EQ(call.substr(call.find(" tag=")), " tag=" + c.tag + ")");
      ASSERT_EQ(log.size(), 1u);
      expectLifeLine(log.lines()[0], "construct", address, c.tag);
      // The log line must show the same handler the tag call received. The space after the value
      // keeps 0x10 from matching 0x100.
      EXPECT_NE(log.lines()[0].text.find(" bufHandle " + field(call, "handler") + " "),
                std::string::npos);
    }
    ASSERT_EQ(log.size(), 2u);
    // The verb carries a trailing space, so the expected line has two spaces before "this".
    expectLifeLine(log.lines()[1], "destruct ", address, c.tag);
    EXPECT_EQ(pool.count("outstanding_handlers"), 1);
  }
}

// There is no warm-up here because the table's first use is the subject: its dlopen line comes
// first, the helper's construct line second.
TEST(IonHelper, FirstHelperLoadsFromTheMemoryPoolLibrary) {
  xamo_test::LogCapture log;
  hux::IonHelper helper("first");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.lines()[0].prio, hux::HUX_PRIO_INFO);
  EXPECT_EQ(xamo_test::stripHead(log.lines()[0].text), "dlopen libxamo.mempool.so");
  EXPECT_FALSE(xamo_test::isLoaded(xamo_test::kPlatformCommonLib));
}

TEST(IonHelper, BufferRoundTripThroughTheAllocator) {
  // Declared outside the inner block so that the counts can still be read after the helper's
  // destructor has run.
  StandIn pool = StandIn::memPool();
  {
    hux::IonHelper helper("roundtrip");
    // The handler is taken from the tagging call, and each later call text must contain it, which
    // proves the helper passes the same handler throughout.
    const std::string handlerArg = "handler=" + field(pool.lastCall("setShareBufTAG"), "handler");
    int fd = -1;
    void* data = nullptr;
    // Capture starts after the construct line and, being declared after the helper, ends before
    // the destruct line. The zero at the end of the block therefore covers only the buffer calls.
    xamo_test::LogCapture log;
    ASSERT_EQ(helper.malloc(8192, fd, &data), 0);
    ASSERT_GE(fd, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(pool.lastCall("xamoShareBufAllocWithCache"),
              "xamoShareBufAllocWithCache(" + handlerArg + " size=8192 cache=1)");

    EXPECT_EQ(helper.syncBeg(fd), 0);
    // The caller gives only the descriptor; mode, start and length are values the helper fills in
    // itself.
    EXPECT_EQ(pool.lastCall("xamoShareBufCPUSyncStart"), "xamoShareBufCPUSyncStart(" + handlerArg +
                                                             " fd=" + std::to_string(fd) +
                                                             " mode=3 start=0 length=0)");
    memset(data, 0xc3, 8192);
    EXPECT_EQ(helper.syncEnd(fd), 0);
    EXPECT_EQ(pool.lastCall("xamoShareBufCPUSyncEnd"), "xamoShareBufCPUSyncEnd(" + handlerArg +
                                                           " fd=" + std::to_string(fd) +
                                                           " mode=3 start=0 length=0)");

    // A second mapping made from the descriptor alone must show the bytes written through `data`,
    // so both have to refer to the same memory.
    void* mapped = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_EQ(memcmp(mapped, data, 8192), 0);
    munmap(mapped, 8192);

    EXPECT_EQ(pool.count("outstanding_share_buffers"), 1);
    EXPECT_EQ(helper.free(fd, &data), 0);
    EXPECT_EQ(pool.count("outstanding_share_buffers"), 0);
    EXPECT_EQ(log.size(), 0u);
  }
  EXPECT_EQ(pool.count("outstanding_handlers"), 0);
  // Exactly one release: a second one for the same handler would go unnoticed if only the
  // outstanding count were checked.
  EXPECT_EQ(pool.calls("xamoReleaseShareBufAllocHandler"), 1);
}

// The allocator's statuses reach the caller unchanged, and nothing is logged.
TEST(IonHelper, PassesTheAllocatorsStatusOn) {
  hux::IonHelper helper("status");
  StandIn pool = StandIn::memPool();
  int fd = -1;
  void* data = nullptr;
  // A real buffer gives the cases a descriptor and an address whose values can be checked for
  // change afterwards.
  ASSERT_EQ(helper.malloc(4096, fd, &data), 0);
  xamo_test::LogCapture log;
  struct Case {
    const char* entry;
    // The lambdas capture nothing, so they convert to this one pointer type; those that don't need
    // the data argument leave it unnamed.
    int (*call)(const hux::IonHelper&, int&, void**);
  };
  const Case cases[] = {
      {"xamoShareBufAllocWithCache",
       [](const hux::IonHelper& h, int& f, void** d) { return h.malloc(64, f, d); }},
      {"xamoShareBufRelease",
       [](const hux::IonHelper& h, int& f, void** d) { return h.free(f, d); }},
      {"xamoShareBufCPUSyncStart",
       [](const hux::IonHelper& h, int& f, void**) { return h.syncBeg(f); }},
      {"xamoShareBufCPUSyncEnd",
       [](const hux::IonHelper& h, int& f, void**) { return h.syncEnd(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Only the next call of this entry fails, so each case uses up its own failure and the final
    // free works normally.
    ASSERT_TRUE(pool.failNext(c.entry, 1, -77));
    // Each case works on copies. A failed call must leave both arguments as they were, and the
    // originals stay usable for the free at the end.
    int callFd = fd;
    void* callData = data;
    EXPECT_EQ(c.call(helper, callFd, &callData), -77);
    EXPECT_EQ(callFd, fd);
    EXPECT_EQ(callData, data);
  }
  // A size the allocator rejects is its own status too.
  int badFd = 5;
  void* badData = nullptr;
  EXPECT_EQ(helper.malloc(-1, badFd, &badData), -22);
  // The call text shows size=-1, so the helper forwards the size without checking it; the refusal
  // comes from the allocator.
  EXPECT_NE(pool.lastCall("xamoShareBufAllocWithCache").find(" size=-1 "), std::string::npos);
  EXPECT_EQ(log.size(), 0u);
  // The failed release in the loop must not have given the buffer up, so this free still has to
  // succeed.
  EXPECT_EQ(helper.free(fd, &data), 0);
}

TEST(IonHelper, NoHandlerGivesAnInvalidHelper) {
  // With the table already built, the refused handler is the only thing that can go wrong, and no
  // dlopen line reaches the capture.
  hux::IonHelper warmUp("warm-up");
  StandIn pool = StandIn::memPool();
  ASSERT_TRUE(pool.failNext("xamoCreateShareBufAllocHandler", 1, 0));
  xamo_test::LogCapture log;
  {
    hux::IonHelper helper("refused");
    EXPECT_FALSE(helper.valid());
    // Recognisable starting values show that an invalid helper leaves the arguments alone instead
    // of resetting them.
    int fd = 1234;
    void* data = &fd;
    EXPECT_EQ(helper.malloc(4096, fd, &data), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(helper.free(fd, &data), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(helper.syncBeg(fd), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(helper.syncEnd(fd), hux::HUX_ERR_NOT_READY);
    EXPECT_EQ(fd, 1234);
    EXPECT_EQ(data, &fd);
  }
  // One line covers the helper's whole life: no construct or destruct line, and nothing from the
  // four refused calls.
  xamo_test::LogLine line = log.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
  EXPECT_EQ(xamo_test::stripHead(line.text), "xamoCreateShareBufAllocHandler failed!");
  EXPECT_EQ(pool.calls("setShareBufTAG"), 1);  // the warm-up's only
  EXPECT_EQ(pool.calls("xamoShareBufAllocWithCache"), 0);
  // The warm-up still holds its handler here, so zero means the refused helper did not try to
  // release one it never had.
  EXPECT_EQ(pool.calls("xamoReleaseShareBufAllocHandler"), 0);
}
