// SPDX-License-Identifier: Apache-2.0
// FileOps: size, whole-file read and write, mkdir and path splitting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "file/file_fixture.h"
#include "hux/hux_debug.h"
#include "hux/hux_file.h"

using xamo_test::pattern;
using xamo_test::readFile;
using xamo_test::scratchPath;
using xamo_test::writeFile;
using xamo_test::stripHead;

// Calls the FileOps helpers on scratch files and checks the returned number, the bytes in the file
// or buffer, and the error line. Byte counts and error codes share one return value: a failed
// argument check gives 3, a failed open gives 0 from size, read and write but 18 from mkdir. A
// 3-byte file and a bad argument therefore return the same number, and the log line tells them
// apart. Where a test uses a LogCapture, it prepares its files first, which leaves just the lines
// of the tested calls in it.
TEST(FileOpsSize, SizesAndFailures) {
  std::string five = scratchPath("file", "size_five");
  std::string empty = scratchPath("file", "size_empty");
  writeFile(five, "abcde");
  writeFile(empty, "");
  std::string missing = scratchPath("file", "size_missing");
  // A file left by an earlier run would turn this case into a success.
  unlink(missing.c_str());
  struct Case {
    std::string path;
    long expected;
    std::string line;  // the only log line, empty for none
  };
  const Case cases[] = {
      {five, 5, ""},
      {empty, 0, ""},
      {missing, 0, "open " + missing + " failed! No such file or directory"},
      {"", 3, "check cond '!filepath.empty()' failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::size(c.path), c.expected);
    if (c.line.empty()) {
      EXPECT_EQ(capture.size(), 0u);
    } else {
      EXPECT_EQ(stripHead(capture.single().text), c.line);
      EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_ERROR);
    }
  }
  EXPECT_NE(access(missing.c_str(), F_OK), 0) << "a failed open must not create the file";
}

TEST(FileOpsRead, BufferSizesAndBadArguments) {
  std::string path = scratchPath("file", "read_ten");
  std::vector<char> content = pattern(10);
  writeFile(path, content);
  std::string empty = scratchPath("file", "read_empty");
  writeFile(empty, "");
  const std::string check = "check cond '!filepath.empty() && buff != NULL && buffsize > 0' failed!";
  struct Case {
    const char* name;
    std::string path;
    long buffsize;
    bool nullBuffer;
    long expected;
    std::string line;
  };
  // A buffer one byte short is refused outright, with no partial read: 9 bytes for a 10-byte file
  // give 0.
  const Case cases[] = {
      {"exact", path, 10, false, 10, ""},
      {"larger", path, 64, false, 10, ""},
      {"one short", path, 9, false, 0, "read " + path + " failed! buffsize 9 < filesize 10"},
      {"empty file", empty, 8, false, 0, ""},
      {"null buffer", path, 10, true, 3, check},
      {"zero size", path, 0, false, 3, check},
      {"empty path", "", 10, false, 3, check},
      {"missing", path + ".none", 10, false, 0,
       "open " + path + ".none failed! No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buff(64, '#');
    xamo_test::LogCapture capture;
    long got = hux::FileOps::read(c.path, c.nullBuffer ? nullptr : buff.data(), c.buffsize);
    EXPECT_EQ(got, c.expected);
    if (c.line.empty()) {
      EXPECT_EQ(capture.size(), 0u);
    } else {
      EXPECT_EQ(stripHead(capture.single().text), c.line);
    }
    // Only the two rows that succeed return 10. The filler at index 10 then shows that nothing,
    // not even a terminating null, is written after the content.
    if (got == 10) {
      EXPECT_EQ(std::vector<char>(buff.begin(), buff.begin() + 10), content);
      EXPECT_EQ(buff[10], '#');
    } else {
      EXPECT_EQ(buff, std::vector<char>(64, '#')) << "buffer touched on failure";
    }
  }
}

// Large reads take a different copy path depending on the buffer's alignment;
// every alignment must land every byte in place and nothing past the file.
TEST(FileOpsRead, LargeFilesIntoBuffersOfEveryAlignment) {
  std::string path = scratchPath("file", "read_large");
  // 5242893 bytes: the odd 13 at the end keep the size from being a multiple of 16 or 64, so an
  // uneven tail has to be copied as well.
  const size_t size = (5u << 20) + 13;
  std::vector<char> content = pattern(size);
  writeFile(path, content);
  for (size_t offset : {0, 1, 16, 63}) {
    SCOPED_TRACE(offset);
    std::vector<char> storage(size + 128, '#');
    // Moves up to the next 64-byte boundary, so that offset alone decides the alignment of buff.
    // An address with remainder 16 is moved by 48; with remainder 0 the inner result is 64 and the
    // outer modulo makes it 0.
    char* base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    char* buff = base + offset;
    ASSERT_EQ(hux::FileOps::read(path, buff, static_cast<long>(size + 32)), static_cast<long>(size));
    EXPECT_EQ(memcmp(buff, content.data(), size), 0);
    EXPECT_EQ(buff[size], '#');
  }
}

TEST(FileOpsRead, FileShorterThanItsSizeReturnsWhatWasRead) {
  if (access(xamo_test::kShortFile, R_OK) != 0) GTEST_SKIP() << "no " << xamo_test::kShortFile;
  std::vector<char> real = readFile<std::vector<char>>(xamo_test::kShortFile);
  long reported = hux::FileOps::size(xamo_test::kShortFile);
  // Without this gap between reported and real size the test would prove nothing.
  ASSERT_GT(reported, static_cast<long>(real.size()));
  // Sized by the reported length, because read refuses a buffer smaller than that even if the real
  // content would fit.
  std::vector<char> buff(static_cast<size_t>(reported), '#');
  EXPECT_EQ(hux::FileOps::read(xamo_test::kShortFile, buff.data(), reported),
            static_cast<long>(real.size()));
  EXPECT_EQ(std::vector<char>(buff.begin(), buff.begin() + static_cast<long>(real.size())), real);
}

TEST(FileOpsWrite, TruncateAndAppend) {
  std::string path = scratchPath("file", "write_modes");
  const std::string first = "first", second = "second!";
  EXPECT_EQ(hux::FileOps::write(path, first.data(), 5, false), 5);
  EXPECT_EQ(hux::FileOps::write(path, second.data(), 7, false), 7);
  EXPECT_EQ(readFile<std::vector<char>>(path), std::vector<char>(second.begin(), second.end()));
  // Appending leaves second!first, 12 bytes, while the result counts just the 5 of this call.
  EXPECT_EQ(hux::FileOps::write(path, first.data(), 5, true), 5);
  std::string both = second + first;
  EXPECT_EQ(readFile<std::vector<char>>(path), std::vector<char>(both.begin(), both.end()));
}

TEST(FileOpsWrite, FailuresReturnZeroOrThree) {
  std::string missingDir = scratchPath("file", "no_such_dir/file");
  const char check[] = "check cond '!filepath.empty() && buff != NULL && buffsize > 0' failed!";
  {
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::write(missingDir, "x", 1, false), 0);
    EXPECT_EQ(stripHead(capture.single().text),
              "open " + missingDir + " failed! No such file or directory");
  }
  for (long size : {0L, -1L}) {
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::write(scratchPath("file", "w"), "x", size, false), 3);
    EXPECT_EQ(stripHead(capture.single().text), check);
  }
  // One capture spans both calls, since each must add its own check line: the first for the null
  // buffer, the second for the empty path.
  xamo_test::LogCapture capture;
  EXPECT_EQ(hux::FileOps::write(scratchPath("file", "w"), nullptr, 1, false), 3);
  EXPECT_EQ(hux::FileOps::write("", "x", 1, false), 3);
  EXPECT_EQ(capture.count(check), 2u);
}

// A full device accepts the open, then fails the write (large buffers) or the
// flush (small ones, which sit in the stream's buffer until then).
TEST(FileOpsWrite, FullDeviceIsReportedAsFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (size_t size : {size_t(16), size_t(1) << 20}) {
    SCOPED_TRACE(size);
    std::vector<char> buff(size, 'z');
    for (bool append : {false, true}) {
      xamo_test::LogCapture capture;
      EXPECT_EQ(hux::FileOps::write("/dev/full", buff.data(), static_cast<long>(size), append), 0);
      ASSERT_EQ(capture.size(), 1u);
      EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_ERROR);
      EXPECT_NE(capture.single().text.find("write /dev/full failed!"), std::string::npos);
      // The reason must survive from the failing write or flush to the log line; a call in between
      // that overwrote errno would put another text here.
      EXPECT_NE(capture.single().text.find(strerror(ENOSPC)), std::string::npos);
    }
  }
}

// Despite its name, mkdir makes an empty regular file, and no folders above it. It returns 0 on
// success, 18 when the open fails and 3 when the path is empty or too long.
TEST(FileOpsMkdir, CreatesAFileButNoDirectory) {
  std::string fresh = scratchPath("file", "mkdir_new");
  unlink(fresh.c_str());
  EXPECT_EQ(hux::FileOps::mkdir(fresh), 0);
  struct stat info;
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);

  std::string kept = scratchPath("file", "mkdir_existing");
  writeFile(kept, "keep");
  EXPECT_EQ(hux::FileOps::mkdir(kept), 0);
  EXPECT_EQ(readFile<std::vector<char>>(kept).size(), 4u) << "an existing file keeps its contents";

  std::string dir = scratchPath("file", "");
  dir.pop_back();
  std::string noParent = scratchPath("file", "no_parent/child");
  // Neither path can be opened as a file to write: one is a folder, the other lies in a folder
  // that does not exist. The reasons differ, so only the start of the line is compared.
  for (const std::string& path : {dir, noParent}) {
    SCOPED_TRACE(path);
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::mkdir(path), 18);
    EXPECT_EQ(stripHead(capture.single().text).rfind("open " + path + " failed! ", 0), 0u);
  }
  EXPECT_NE(access(scratchPath("file", "no_parent").c_str(), F_OK), 0);

  const char check[] = "check cond '!fullpath.empty() && fullpath.length() < FILE_NAME_LEN' failed!";
  // The second path has 256 characters with its slash; the same check in DirnameAndBasename still
  // accepts 255.
  for (const std::string& path : {std::string(), "/" + std::string(255, 'm')}) {
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::mkdir(path), 3);
    EXPECT_EQ(stripHead(capture.single().text), check);
  }
}

TEST(FileOpsPath, DirnameAndBasename) {
  std::string longest = std::string(200, 'd') + "/" + std::string(54, 'b');  // 255 characters
  struct Case {
    std::string path, dir, base;
  };
  // The split is at the last slash, which goes to neither part, so a//b gives a/ and b. Without a
  // slash both helpers return the whole path; with the only slash in front, dirname is empty,
  // where the POSIX function gives /.
  const Case cases[] = {
      {"a/b/c.txt", "a/b", "c.txt"}, {"c.txt", "c.txt", "c.txt"}, {"/c.txt", "", "c.txt"},
      {"a/b/", "a/b", ""},           {"/", "", ""},               {"a//b", "a/", "b"},
      {longest, std::string(200, 'd'), std::string(54, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::dirname(c.path), c.dir);
    EXPECT_EQ(hux::FileOps::basename(c.path), c.base);
    EXPECT_EQ(capture.size(), 0u);
  }
  const char check[] = "check cond '!fullpath.empty() && fullpath.length() < FILE_NAME_LEN' failed!";
  for (const std::string& path : {std::string(), longest + "x"}) {
    SCOPED_TRACE(path.size());
    xamo_test::LogCapture capture;
    EXPECT_EQ(hux::FileOps::dirname(path), "");
    EXPECT_EQ(hux::FileOps::basename(path), "");
    // Each helper checks the path for itself, hence two lines. An empty result alone is no sign of
    // failure: /c.txt has an empty dirname too.
    ASSERT_EQ(capture.size(), 2u);
    EXPECT_EQ(stripHead(capture.lines()[0].text), check);
  }
}
