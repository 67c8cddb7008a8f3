// SPDX-License-Identifier: Apache-2.0
// Block devices (a raw partition holding calibration data, say) are read by
// seeking to their end: the file helpers take them whole, at once.
//
// The test makes its own: a loop device over a scratch file, reached
// through a device node of its own in the scratch folder. That needs root
// and the loop driver; without them the test is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "file/file_fixture.h"
#include "hux/hux_file.h"

namespace {


// A loop device backed by `backing`, detached when the last descriptor of
// it closes; its node is `node()`.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& backing) : mNode(xamo_test::scratchPath("file", "loop_node")) {
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    int file = open(backing.c_str(), O_RDWR | O_CLOEXEC);
    for (int attempt = 0; control >= 0 && file >= 0 && attempt < 8 && mFd < 0; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      unlink(mNode.c_str());
      if (mknod(mNode.c_str(), S_IFBLK | 0600, makedev(7, number)) != 0) break;
      int fd = open(mNode.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) break;
      if (ioctl(fd, LOOP_SET_FD, file) != 0) {  // taken meanwhile by someone else
        close(fd);
        continue;
      }
      loop_info64 info{};
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      ioctl(fd, LOOP_SET_STATUS64, &info);
      mFd = fd;
    }
    mWhy = strerror(errno);
    if (file >= 0) close(file);
    if (control >= 0) close(control);
  }
  ~LoopDevice() {
    if (mFd >= 0) {
      ioctl(mFd, LOOP_CLR_FD, 0);
      close(mFd);
    }
    unlink(mNode.c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool made() const { return mFd >= 0; }
  const std::string& why() const { return mWhy; }
  const std::string& node() const { return mNode; }

 private:
  std::string mNode;
  std::string mWhy;
  int mFd = -1;
};

TEST(BlockDevice, IsSizedByItsEndAndReadWhole) {
  const std::vector<char> content = xamo_test::pattern(256 * 1024);
  const std::string backing = xamo_test::scratchPath("file", "loop_backing");
  ASSERT_TRUE(xamo_test::writeFile(backing, content));
  LoopDevice loop(backing);
  if (!loop.made()) GTEST_SKIP() << "no loop device can be made here: " << loop.why();
  struct stat status;
  ASSERT_EQ(stat(loop.node().c_str(), &status), 0);
  ASSERT_TRUE(S_ISBLK(status.st_mode));
  ASSERT_EQ(status.st_size, 0) << "a block device reports no size of its own";

  xamo_test::LogCapture capture;
  EXPECT_EQ(hux::FileOps::size(loop.node()), static_cast<long>(content.size()));
  std::vector<char> buff(content.size() + 1);
  EXPECT_EQ(hux::FileOps::read(loop.node(), buff.data(), static_cast<long>(buff.size())),
            static_cast<long>(content.size()));
  EXPECT_EQ(memcmp(buff.data(), content.data(), content.size()), 0);
  hux::FileReader reader(loop.node());
  ASSERT_EQ(reader.size, static_cast<int64_t>(content.size()));
  EXPECT_EQ(memcmp(reader.data, content.data(), content.size()), 0);
  EXPECT_EQ(capture.size(), 0u);

  // A buffer one byte short is refused as for a regular file.
  EXPECT_EQ(hux::FileOps::read(loop.node(), buff.data(), static_cast<long>(content.size() - 1)), 0);
  EXPECT_EQ(xamo_test::stripHead(capture.single().text),
            "read " + loop.node() + " failed! buffsize " + std::to_string(content.size() - 1) +
                " < filesize " + std::to_string(content.size()));
}

}  // namespace
