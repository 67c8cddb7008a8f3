// SPDX-License-Identifier: Apache-2.0
// What dumps leave behind when their writer dies: a process killed in the
// middle of a dump leaves its temporary file, the next dump of the same name
// removes it (and any other whose writer is gone), and a temporary file that
// a live writer, of this process or another, still holds is never touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_image.h"
#include "hux/hux_json.h"
#include "image_test_support.h"
#include "utils/hux_file_io.h"

namespace {

using xamo_test::entriesOf;
using xamo_test::LogCapture;
using xamo_test::readFile;

std::string temporaryName(const std::string& path, int slot) {
  char name[PATH_MAX];
  EXPECT_TRUE(hux::internal::temporaryName(path.c_str(), static_cast<uint64_t>(slot), name,
                                           sizeof(name)));
  return name;
}

// Temporary files of the dump file `file` in `dir`.
size_t temporariesOf(const std::string& dir, const std::string& file) {
  const std::string head = "." + file + ".";
  const std::string tail = ".tmp";
  size_t count = 0;
  for (const std::string& entry : entriesOf(dir)) {
    if (entry.size() > head.size() + tail.size() && entry.compare(0, head.size(), head) == 0 &&
        entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0) {
      ++count;
    }
  }
  return count;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino && size == o.size; }
};

FileId idOf(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return FileId{};
  return FileId{status.st_dev, status.st_ino, status.st_size};
}

// A writer in a process of its own that has begun the dump `path` (some
// bytes in its temporary file) and finishes it when told to.
class LiveWriter {
 public:
  explicit LiveWriter(const std::string& path) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    fflush(nullptr);
    mPid = fork();
    if (mPid == 0) {
      alarm(120);  // only catches a hang
      close(ready[0]);
      close(go[1]);
      static const std::vector<uint8_t> piece(1024, 0x3C);
      hux::internal::FileSink file(path.c_str(), hux::internal::WriteMode::kReplace);
      // More pieces than one batch: the first batch reaches the file now.
      for (int i = 0; i < 600; ++i) file.append(piece.data(), piece.size());
      char byte = file.isOpen() ? 'r' : 'x';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
      _exit(file.finish() ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    mGo = go[1];
    char byte = 0;
    mReady = mPid > 0 && read(ready[0], &byte, 1) == 1 && byte == 'r';
    close(ready[0]);
  }
  ~LiveWriter() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mGo >= 0) close(mGo);
  }
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;

  bool ready() const { return mReady; }
  // Lets the writer finish; its exit status (0: the dump was completed).
  int finish() {
    char byte = 'g';
    int status = 0;
    if (write(mGo, &byte, 1) != 1 || waitpid(mPid, &status, 0) != mPid) return -1;
    mPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t mPid = -1;
  int mGo = -1;
  bool mReady = false;
};

class DumpLeftovers : public xamo_test::DumpFolder {};

// 30 processes killed (SIGKILL) in the middle of 12-megapixel dumps of two
// names, while another process holds a dump of the first name half written:
// after every kill at most one file is left per name besides the live one,
// the next dump of each name leaves none, and the live writer's file is
// untouched until it completes its own dump.
TEST_F(DumpLeftovers, KilledWritersLeaveAtMostOneFilePerNameAndTheNextDumpNone) {
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0x77);
  hux::VImage img{};
  img.format = hux::IMG_FMT_GRAY;
  img.width = kWidth;
  img.height = kHeight;
  img.data[0] = pixels.data();
  img.stride[0] = kWidth;
  const std::vector<std::string> names = {"big_a", "big_b"};
  std::vector<std::string> files;
  for (const std::string& name : names) {
    files.push_back("cam_" + name + "_4000x3000.gray");
  }

  LiveWriter live(mDir + "/" + files[0]);
  ASSERT_TRUE(live.ready());
  const std::string liveFile = temporaryName(mDir + "/" + files[0], 0);
  const FileId liveId = idOf(liveFile);
  ASSERT_EQ(liveId.size, 512 * 1024) << "the live writer holds the first number";

  // The temporary files of both names but the live one, with their sizes.
  auto temporaries = [&] {
    std::map<std::string, FileId> found;
    for (const std::string& entry : entriesOf(mDir)) {
      const std::string path = mDir + "/" + entry;
      if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".tmp") == 0 &&
          path != liveFile) {
        found[entry] = idOf(path);
      }
    }
    return found;
  };
  int roundsLeavingAFile = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::map<std::string, FileId> before = temporaries();
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(120);  // only catches a hang
      for (;;) {
        for (const std::string& name : names) hux::Default::getDebugger()->dumpImage(name, img, true);
      }
    }
    ASSERT_GT(pid, 0);
    // Killed once a dump of its own is under way: a temporary file that
    // was not there, or has grown.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporaries() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const size_t left[2] = {temporariesOf(mDir, files[0]) - 1, temporariesOf(mDir, files[1])};
    EXPECT_LE(left[0], 1u);
    EXPECT_LE(left[1], 1u);
    if (left[0] + left[1] > 0) ++roundsLeavingAFile;
    EXPECT_EQ(idOf(liveFile), liveId);
  }
  EXPECT_GT(roundsLeavingAFile, 0) << "no kill came in the middle of a dump";

  LogCapture log;
  for (const std::string& name : names) hux::Default::getDebugger()->dumpImage(name, img, true);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(temporariesOf(mDir, files[0]), 1u) << "only the live writer's";
  EXPECT_EQ(temporariesOf(mDir, files[1]), 0u);
  EXPECT_EQ(idOf(liveFile), liveId);
  EXPECT_EQ(readFile(mDir + "/" + files[1]).size(), pixels.size());

  EXPECT_EQ(live.finish(), 0);
  EXPECT_EQ(temporariesOf(mDir, files[0]), 0u);
  EXPECT_EQ(idOf(mDir + "/" + files[0]).size, 600 * 1024) << "the live writer's dump";
}

// Files left under several numbers, with one still held between them (by
// another descriptor, as another thread's writer holds it) and a free
// number before the last: one dump removes every file whose writer is
// gone, reusing the lowest number, and leaves the held one as it is.
TEST_F(DumpLeftovers, OneDumpRemovesEveryAbandonedNumberAndKeepsTheHeldOne) {
  const std::string path = mDir + "/cam_x.json";
  for (int slot : {0, 1, 2, 5}) {
    ASSERT_TRUE(xamo_test::writeFile(temporaryName(path, slot), std::string("stale")));
  }
  const std::string heldFile = temporaryName(path, 3);
  ASSERT_TRUE(xamo_test::writeFile(heldFile, std::string("held")));
  const int held = open(heldFile.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  LogCapture log;
  hux::JsonWriter writer;
  hux::JsonWriter::setIntSubNode(writer.root(), "a", 1);
  EXPECT_EQ(hux::Default::getDebugger()->dumpJsonFile("x", writer), path);
  EXPECT_EQ(log.size(), 0u);
  std::vector<std::string> entries = entriesOf(mDir);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, std::vector<std::string>({".cam_x.json.0000000000000003.tmp", "cam_x.json"}));
  EXPECT_EQ(readFile<std::string>(heldFile), "held");
  close(held);

  // Its writer gone too, and another crash's file under the first number:
  // the dump that meets that one looks past the free numbers between and
  // removes both.
  ASSERT_TRUE(xamo_test::writeFile(temporaryName(path, 0), std::string("stale")));
  EXPECT_EQ(hux::Default::getDebugger()->dumpJsonFile("x", writer), path);
  EXPECT_EQ(entriesOf(mDir), std::vector<std::string>({"cam_x.json"}));
}

// Many threads dumping one name at once: each takes a number of its own,
// every dump completes, and the file is one whole dump with nothing left
// beside it.
TEST_F(DumpLeftovers, ThreadsDumpingOneNameAtOnceLeaveOneWholeFile) {
  constexpr int kThreads = 64;
  std::vector<std::vector<uint8_t>> frames(kThreads, std::vector<uint8_t>(256 * 64));
  for (int t = 0; t < kThreads; ++t) {
    std::fill(frames[t].begin(), frames[t].end(), static_cast<uint8_t>(t));
  }
  LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      hux::VImage img{};
      img.format = hux::IMG_FMT_GRAY;
      img.width = 256;
      img.height = 64;
      img.data[0] = frames[t].data();
      img.stride[0] = 256;
      for (int i = 0; i < 8; ++i) hux::Default::getDebugger()->dumpImage("shared", img, true);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(entriesOf(mDir), std::vector<std::string>({"cam_shared_256x64.gray"}));
  const std::vector<uint8_t> bytes = readFile(mDir + "/cam_shared_256x64.gray");
  ASSERT_EQ(bytes.size(), frames[0].size());
  EXPECT_EQ(bytes, frames[bytes[0]]) << "one thread's whole dump";
}

}  // namespace
