// SPDX-License-Identifier: Apache-2.0
// Binding the calling thread to a range of cores, read back from the kernel.
#include <gtest/gtest.h>
#include <sched.h>

#include <set>
#include <string>
#include <thread>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_utils.h"

namespace {

std::set<int> affinityOfThisThread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  std::set<int> cores;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) cores.insert(i);
  }
  return cores;
}

// Runs `body` on a fresh thread, so affinity changes stay off the test runner.
template <typename Body>
void onOwnThread(Body body) {
  std::thread thread(body);
  thread.join();
}

// The cores a thread may be bound to at all: what the kernel grants for a
// request of every core (the machine's online cores within the container's
// cpuset), which can be more than the test runner's own affinity when it was
// started under taskset.
std::set<int> grantableCores() {
  std::set<int> granted;
  onOwnThread([&] {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &all);
    EXPECT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    granted = affinityOfThisThread();
  });
  return granted;
}

}  // namespace

// The thread ends up on the cores of the range that the machine has; a range
// with none of them leaves the affinity as it was.
TEST(BindingCores, AffinityIsTheRangeOrUnchanged) {
  const std::set<int> available = grantableCores();
  ASSERT_FALSE(available.empty());
  const int first = *available.begin();
  const int last = *available.rbegin();
  struct Case {
    int beg, end;
  } cases[] = {
      {first, first},    {first, last},  {last, last},  {-2, first}, {first, 1030},
      {1020, 1030},      {7, 4},         {last, first}, {-10, -1},   {2000, 3000},
      {last + 1, 1023},  {0, 1},         {1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beg) + ".." + std::to_string(c.end));
    onOwnThread([&] {
      const std::set<int> before = affinityOfThisThread();
      std::set<int> expected;
      for (int core : available) {
        if (core >= c.beg && core <= c.end) expected.insert(core);
      }
      hux::bindingCores(c.beg, c.end);
      EXPECT_EQ(affinityOfThisThread(), expected.empty() ? before : expected);
      if (!expected.empty()) {
        EXPECT_EQ(expected.count(sched_getcpu()), 1u);
      }
    });
  }
}

TEST(BindingCores, LogsTheRangeAndTheCpuItRunsOn) {
  onOwnThread([] {
    // Held on one core first: the empty range leaves the affinity as it is,
    // and an unpinned thread may move between the line and the check.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    xamo_test::LogCapture capture;
    hux::bindingCores(7, 4);
    ASSERT_EQ(capture.size(), 1u);
    char expected[96];
    snprintf(expected, sizeof(expected), "bindingCores beg 7 end 4 result 0x%x", sched_getcpu());
    EXPECT_EQ(xamo_test::stripHead(capture.single().text), expected);
    EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_INFO);
  });
}
