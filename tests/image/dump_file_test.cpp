// SPDX-License-Identifier: Apache-2.0
// What image and JSON dumps do to the files already under their names: a
// dump that fails (a full file system, a file size limit) leaves the
// earlier complete dump whole and no other file; a link planted under the
// dump's name, or under the temporary name it writes first, neither
// redirects the dump nor changes the file it points to.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_image.h"
#include "hux/hux_json.h"
#include "image_test_support.h"
#include "utils/hux_file_io.h"

namespace {

using xamo_test::entriesOf;
using xamo_test::LogCapture;
using xamo_test::readFile;

// One kind of dump, made with content `variant` (each variant gives other
// bytes of the same size and name). Returns the path.
struct DumpKind {
  const char* label;
  std::function<std::string(int variant)> dump;
};

std::vector<DumpKind> dumpKinds() {
  static std::vector<uint8_t> pixels(384 * 360);
  auto image = [](int format, int stride, int variant) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + variant);
    hux::VImage img{};
    img.format = format;
    img.width = 320;
    img.height = 240;
    img.data[0] = pixels.data();
    img.data[1] = pixels.data() + 384 * 240;
    img.stride[0] = img.stride[1] = stride;
    return img;
  };
  hux::Debugger* debugger = hux::Default::getDebugger();
  return {
      {"raw gray",
       [=](int v) { return debugger->dumpImage("gray", image(hux::IMG_FMT_GRAY, 320, v), true); }},
      {"bmp",
       [=](int v) { return debugger->dumpImage("bmp", image(hux::IMG_FMT_GRAY, 320, v), false); }},
      {"nv12 rows",
       [=](int v) { return debugger->dumpImage("nv12", image(hux::IMG_FMT_NV12, 384, v), true); }},
      {"json",
       [=](int v) {
         hux::JsonWriter writer;
         for (int i = 0; i < 1000; ++i) {
           hux::JsonWriter::setIntSubNode(writer.root(), "member_" + std::to_string(i),
                                          100000 + i * 3 + v);
         }
         return debugger->dumpJsonFile("params", writer);
       }},
  };
}

// Runs `body` in a child process and returns its exit status (128 + the
// signal when one ended it).
int inChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // only catches a hang
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kCannotRun = 77;  // the child could not set its limit up

// In the child: an earlier complete dump, then `limit` makes the disk run
// out under the same dump with other content. 0 when the earlier dump is
// left whole, nothing else is in the folder and one write line says what
// failed; else 1 after saying what went wrong.
int dumpWhileTheDiskRunsOut(const std::string& dir, const DumpKind& kind,
                            const std::function<bool(size_t bytes)>& limit,
                            const std::string& error) {
  xamo_test::DumpSettings settings(1, dir, "cam");
  const std::string path = kind.dump(1);
  const std::vector<uint8_t> earlier = readFile(path);
  if (earlier.size() < 20000) {
    fprintf(stderr, "the earlier dump holds %zu bytes\n", earlier.size());
    return 1;
  }
  if (!limit(earlier.size())) return kCannotRun;
  LogCapture log;
  if (kind.dump(2) != path) return 1;
  int failures = 0;
  const std::string head = "write " + path + " failed! wrote ";
  const std::string tail = " of " + std::to_string(earlier.size()) + " bytes " + error;
  const std::string text = xamo_test::stripHead(log.single().text);
  if (text.rfind(head, 0) != 0 || text.size() < tail.size() ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    fprintf(stderr, "%zu lines, first: %s\n", log.size(), log.lines().empty() ? "" : text.c_str());
    ++failures;
  }
  if (readFile(path) != earlier) {
    fprintf(stderr, "the earlier dump changed\n");
    ++failures;
  }
  const std::vector<std::string> entries = entriesOf(dir);
  if (entries.size() != 1) {
    for (const std::string& e : entries) fprintf(stderr, "left in the folder: %s\n", e.c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

// A file size limit below the dump's size, with SIGXFSZ ignored or at its
// default (which ends the process at a write past the limit): the dump is
// refused before it writes (EFBIG) and the process goes on.
TEST(DumpFiles, AFileSizeLimitKeepsTheEarlierDump) {
  for (const DumpKind& kind : dumpKinds()) {
    for (auto disposition : {SIG_IGN, SIG_DFL}) {
      SCOPED_TRACE(std::string(kind.label) + (disposition == SIG_IGN ? ", ignored" : ", default"));
      const std::string dir = xamo_test::freshDir(std::string("dump_files/limit_") + kind.label);
      ASSERT_FALSE(dir.empty());
      auto limit = [disposition](size_t bytes) {
        signal(SIGXFSZ, disposition);
        const rlimit half = {bytes / 2, bytes / 2};
        return setrlimit(RLIMIT_FSIZE, &half) == 0;
      };
      EXPECT_EQ(
          inChild([&] { return dumpWhileTheDiskRunsOut(dir, kind, limit, strerror(EFBIG)); }), 0);
    }
  }
}

// Runs `body` in a child whose file size limit is `limit` bytes, with
// SIGXFSZ at its default, and returns the child's status.
int underFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  return inChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit fsize = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) return kCannotRun;
    return body();
  });
}

// A 76,800-byte dump under a 40 KiB limit: refused before a byte is
// written, with one line; the process lives and the earlier dump, written
// before the limit, stays whole and alone.
TEST(DumpFiles, ADumpOverTheFileSizeLimitIsRefusedBeforeItWrites) {
  const std::string dir = xamo_test::freshDir("dump_files/refused");
  ASSERT_FALSE(dir.empty());
  xamo_test::DumpSettings settings(1, dir, "cam");
  const DumpKind gray = dumpKinds()[0];
  const std::string path = gray.dump(1);
  const std::vector<uint8_t> earlier = readFile(path);
  ASSERT_EQ(earlier.size(), 76800u);
  const int status = underFileSizeLimit(40 * 1024, [&] {
    LogCapture log;
    gray.dump(2);
    const std::string expected =
        "write " + path + " failed! wrote 0 of 76800 bytes " + strerror(EFBIG);
    if (log.size() == 1 && xamo_test::stripHead(log.lines()[0].text) == expected) return 0;
    for (const auto& line : log.lines()) fprintf(stderr, "line: %s\n", line.text.c_str());
    return 1;
  });
  EXPECT_EQ(status, 0) << "128 + 25: ended by SIGXFSZ";
  EXPECT_EQ(readFile(path), earlier);
  EXPECT_EQ(entriesOf(dir).size(), 1u);
}

// A write that still meets the limit (a file whose size was not known
// before): it fails with EFBIG and its line, the temporary file goes, and
// the SIGXFSZ it raised does not end the process, then or later.
TEST(DumpFiles, AWritePastTheFileSizeLimitFailsWithoutEndingTheProcess) {
  const std::string dir = xamo_test::freshDir("dump_files/past_limit");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/cam_unplanned.raw";
  ASSERT_EQ(hux::FileOps::write(path, "earlier", 7, false), 7);
  const int status = underFileSizeLimit(40 * 1024, [&] {
    std::vector<uint8_t> bytes(76800, 0x42);
    LogCapture log;
    {
      hux::internal::FileSink file(path.c_str(), hux::internal::WriteMode::kReplace);
      file.append(bytes.data(), bytes.size());
      if (file.finish() || file.error() != EFBIG) return 1;
    }
    const std::string expected =
        "write " + path + " failed! wrote 40960 of 76800 bytes " + strerror(EFBIG);
    if (log.size() != 1 || xamo_test::stripHead(log.lines()[0].text) != expected) {
      for (const auto& line : log.lines()) fprintf(stderr, "line: %s\n", line.text.c_str());
      return 1;
    }
    // Nothing pending is delivered once the signal is no longer held back.
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGXFSZ) ? 2 : 0;
  });
  EXPECT_EQ(status, 0) << "128 + 25: ended by SIGXFSZ";
  EXPECT_EQ(readFile<std::string>(path), "earlier");
  EXPECT_EQ(entriesOf(dir).size(), 1u);
}

// A file system that is really full (ENOSPC): a tmpfs of the child's own,
// with room for the earlier dump and half of another. Needs the right to
// mount (root); skipped without it.
TEST(DumpFiles, AFullFileSystemKeepsTheEarlierDump) {
  for (const DumpKind& kind : dumpKinds()) {
    SCOPED_TRACE(kind.label);
    const std::string dir = xamo_test::freshDir(std::string("dump_files/full_") + kind.label);
    ASSERT_FALSE(dir.empty());
    auto mountSmallTmpfs = [&dir](size_t bytes) {
      // The earlier dump is written first, so move it onto the new file
      // system: keep its bytes, mount over the folder, write them again.
      const std::vector<std::string> names = entriesOf(dir);
      std::vector<std::vector<uint8_t>> contents;
      for (const std::string& n : names) contents.push_back(readFile(dir + "/" + n));
      const size_t pages = (bytes + 4095) / 4096;
      const std::string options = "size=" + std::to_string((pages + pages / 2) * 4096);
      if (unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return false;
      }
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string p = dir + "/" + names[i];
        if (hux::FileOps::write(p, contents[i].data(), static_cast<long>(contents[i].size()),
                                false) != static_cast<long>(contents[i].size())) {
          return false;
        }
      }
      return true;
    };
    const int status = inChild(
        [&] { return dumpWhileTheDiskRunsOut(dir, kind, mountSmallTmpfs, strerror(ENOSPC)); });
    if (status == kCannotRun) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(status, 0);
  }
}

// A link planted under the dump's name, to a file the process may write
// and to a name that does not exist: the dump replaces the link with its
// file and never writes through it.
TEST(DumpFiles, ALinkUnderTheDumpNameIsReplacedNotFollowed) {
  for (const DumpKind& kind : dumpKinds()) {
    SCOPED_TRACE(kind.label);
    const std::string dir = xamo_test::freshDir(std::string("dump_files/link_") + kind.label);
    ASSERT_FALSE(dir.empty());
    xamo_test::DumpSettings settings(1, dir, "cam");
    const std::string path = kind.dump(1);
    const std::vector<uint8_t> expected = readFile(path);
    ASSERT_FALSE(expected.empty());
    const std::string victim = dir + "/victim";
    const std::string missing = dir + "/not_there";
    for (const std::string& target : {victim, missing}) {
      SCOPED_TRACE(target);
      ASSERT_EQ(hux::FileOps::write(victim, "victim", 6, false), 6);
      unlink(path.c_str());
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << strerror(errno);
      LogCapture log;
      EXPECT_EQ(kind.dump(1), path);
      EXPECT_EQ(log.size(), 0u);
      struct stat status;
      ASSERT_EQ(lstat(path.c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link is replaced by the dump";
      EXPECT_EQ(readFile(path), expected);
      EXPECT_EQ(readFile(victim), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm'}));
      EXPECT_NE(access(missing.c_str(), F_OK), 0) << "nothing is created through the link";
    }
  }
}

std::string temporaryName(const std::string& path, int slot) {
  char name[PATH_MAX];
  EXPECT_TRUE(hux::internal::temporaryName(path.c_str(), static_cast<uint64_t>(slot), name,
                                           sizeof(name)));
  return name;
}

// A link planted under a temporary name is never opened (nor removed): the
// writer takes the next number, and when every number is taken, it gives
// up with the open line, the file under the dump's name and the link's
// target unchanged.
TEST(DumpFiles, ALinkUnderTheTemporaryNameIsNeverOpened) {
  const std::string dir = xamo_test::freshDir("dump_files/temporary");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/cam_x.json";
  const std::string victim = dir + "/victim";
  for (int planted : {1, 16, hux::internal::kTemporarySlots}) {
    SCOPED_TRACE(planted);
    const bool allTaken = planted == hux::internal::kTemporarySlots;
    ASSERT_EQ(hux::FileOps::write(victim, "victim", 6, false), 6);
    ASSERT_EQ(hux::FileOps::write(path, "earlier", 7, false), 7);
    for (int i = 0; i < planted; ++i) {
      ASSERT_EQ(symlink(victim.c_str(), temporaryName(path, i).c_str()), 0);
    }
    LogCapture log;
    {
      hux::internal::FileSink file(path.c_str(), hux::internal::WriteMode::kReplace);
      if (!allTaken) {
        ASSERT_TRUE(file.isOpen());
        file.append("new", 3);
        EXPECT_TRUE(file.finish());
      } else {
        EXPECT_FALSE(file.isOpen());
        file.logOpenFailure();
      }
    }
    EXPECT_EQ(readFile(victim), std::vector<uint8_t>({'v', 'i', 'c', 't', 'i', 'm'}));
    if (!allTaken) {
      EXPECT_EQ(readFile(path), std::vector<uint8_t>({'n', 'e', 'w'}));
      EXPECT_EQ(log.size(), 0u);
    } else {
      EXPECT_EQ(readFile(path), std::vector<uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
      EXPECT_EQ(xamo_test::stripHead(log.single().text),
                "open " + path + " failed! " + strerror(EEXIST));
    }
    // Only the links planted remain beside the two files.
    EXPECT_EQ(entriesOf(dir).size(), 2u + planted);
    for (int i = 0; i < planted; ++i) unlink(temporaryName(path, i).c_str());
  }
}

// Writing stops at the first failed write: what follows is not written,
// and the line counts the whole file that was planned.
TEST(DumpFiles, WritingStopsAtTheFirstFailedWrite) {
  std::vector<uint8_t> row(16, 0x5A);
  LogCapture log;
  hux::internal::FileSink file("/dev/full", hux::internal::WriteMode::kReplace, 4000 * 16);
  ASSERT_TRUE(file.isOpen());
  int appended = 0;
  for (; appended < 4000 && !file.failed(); ++appended) file.append(row.data(), row.size());
  EXPECT_EQ(appended, 512) << "one batch reaches the device, then the writer stops";
  EXPECT_EQ(file.error(), ENOSPC);
  EXPECT_FALSE(file.finish());
  EXPECT_EQ(xamo_test::stripHead(log.single().text),
            std::string("write /dev/full failed! wrote 0 of 64000 bytes ") + strerror(ENOSPC));
}

}  // namespace
