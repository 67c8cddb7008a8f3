// SPDX-License-Identifier: Apache-2.0
// Paths that are not regular files (a FIFO without a peer, a directory) and
// procfs files, through the file helpers and what reads through them.
//
// Each case runs in a forked child under an alarm: an open or read that
// blocks on the FIFO kills the child and fails the case instead of hanging
// the suite. The alarm only catches a hang; it times nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "file/file_fixture.h"
#include "hux/hux_bindata.h"
#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_json.h"
#include "hux/hux_xml.h"
#include "utils/hux_file_io.h"

using xamo_test::scratchPath;

namespace {

constexpr unsigned kWatchdogSeconds = 10;

struct Case {
  const char* what;
  std::function<long(const std::string& path, xamo_test::LogCapture& capture)> call;
  long expected;
  // Texts of the expected lines, in order; "%s" stands for the path.
  std::vector<std::string> lines;
};

std::string withPath(const std::string& format, const std::string& path) {
  std::string text = format;
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + path.size())) {
    text.replace(at, 2, path);
  }
  return text;
}

// Runs in the child: 0 when result and lines are as expected, else 1 after
// telling what differs on stderr (which the parent's failure shows).
int check(const Case& c, const std::string& path) {
  xamo_test::LogCapture capture;
  long result = c.call(path, capture);
  std::vector<xamo_test::LogLine> lines = capture.lines();
  bool same = result == c.expected && lines.size() == c.lines.size();
  for (size_t i = 0; same && i < lines.size(); ++i) {
    same = xamo_test::stripHead(lines[i].text) == withPath(c.lines[i], path) &&
           lines[i].prio == hux::HUX_PRIO_ERROR;
  }
  if (same) return 0;
  fprintf(stderr, "result %ld (expected %ld), %zu lines:\n", result, c.expected, lines.size());
  for (const xamo_test::LogLine& line : lines) fprintf(stderr, "  %s\n", line.text.c_str());
  return 1;
}

void runEachUnderWatchdog(const std::vector<Case>& cases, const std::string& path) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          alarm(kWatchdogSeconds);
          _exit(check(c, path));
        },
        testing::ExitedWithCode(0), "");
  }
}

long readInto(const std::string& path, xamo_test::LogCapture&) {
  char buff[64];
  return hux::FileOps::read(path, buff, sizeof(buff));
}

long readerSize(const std::string& path, xamo_test::LogCapture&) {
  hux::FileReader reader(path);
  return reader.data == nullptr ? -1 : static_cast<long>(reader.size);
}

// Through load() alone: the lines of the constructor's own load are dropped.
long binDataLoad(const std::string& path, xamo_test::LogCapture& capture) {
  hux::BinData container(path);
  capture.clear();
  return container.load(path);
}

long jsonLoad(const std::string& path, xamo_test::LogCapture&) {
  hux::JsonReader reader;
  return reader.load(path) == nullptr ? 0 : 1;
}

long xmlLoad(const std::string& path, xamo_test::LogCapture&) {
  hux::XmlReader reader;
  return reader.load(path) == nullptr ? 0 : 1;
}

// Every way of reading refuses a path that is not a regular file, with the
// reader's line (and, for BinData, its own line as for a missing file; for
// the XML reader, the parser's line for a file it cannot open).
std::vector<Case> readCases() {
  const std::string refused = "open %s failed! not a regular file";
  const std::string xmlRefused =
      "loadFile(%s) failed(XML_ERROR_FILE_NOT_FOUND, Error=XML_ERROR_FILE_NOT_FOUND ErrorID=3 "
      "(0x3) Line number=0: filename=%s)!";
  return {
      {"FileOps::size",
       [](const std::string& p, xamo_test::LogCapture&) { return hux::FileOps::size(p); },
       0,
       {refused}},
      {"FileOps::read", readInto, 0, {refused}},
      {"FileReader", readerSize, -1, {refused}},
      {"BinData::load", binDataLoad, 18, {refused, "BinDataHelper: failed fread!!"}},
      {"JsonReader::load", jsonLoad, 0, {refused}},
      {"XmlReader::load", xmlLoad, 0, {xmlRefused}},
  };
}

}  // namespace

TEST(NonRegularFile, FifoWithoutAWriterIsRefusedAtOnce) {
  testing::FLAGS_gtest_death_test_style = "fast";
  std::string fifo = scratchPath("file", "fifo_no_writer");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  runEachUnderWatchdog(readCases(), fifo);

  // Writing ends at once as well: there is no reader to wait for.
  const std::string noReader = std::string("open %s failed! ") + strerror(ENXIO);
  runEachUnderWatchdog(
      {
          {"FileOps::write",
           [](const std::string& p, xamo_test::LogCapture&) {
             return hux::FileOps::write(p, "x", 1, false);
           },
           0,
           {noReader}},
          {"FileOps::write append",
           [](const std::string& p, xamo_test::LogCapture&) {
             return hux::FileOps::write(p, "x", 1, true);
           },
           0,
           {noReader}},
          {"FileOps::mkdir",
           [](const std::string& p, xamo_test::LogCapture&) {
             return long{hux::FileOps::mkdir(p)};
           },
           18,
           {noReader}},
      },
      fifo);
  unlink(fifo.c_str());
}

TEST(NonRegularFile, DirectoryIsNotAFileOfAnySize) {
  testing::FLAGS_gtest_death_test_style = "fast";
  std::string dir = scratchPath("file", "a_directory");
  ::mkdir(dir.c_str(), 0755);
  runEachUnderWatchdog(readCases(), dir);
}

// Procfs files report size 0 but have content: FileReader reads them to
// their end; FileOps::size reports what the file system says.
TEST(NonRegularFile, ProcfsFilesAreReadToTheirEnd) {
  const char* path = "/proc/self/status";
  struct stat status;
  if (stat(path, &status) != 0 || status.st_size != 0) GTEST_SKIP() << "no procfs " << path;
  xamo_test::LogCapture capture;
  hux::FileReader reader(path);
  ASSERT_NE(reader.data, nullptr);
  const std::string text(static_cast<const char*>(reader.data), static_cast<size_t>(reader.size));
  EXPECT_EQ(text.rfind("Name:", 0), 0u);
  EXPECT_EQ(text.back(), '\n') << "the whole file, not a first chunk";
  EXPECT_NE(text.find("VmPeak:"), std::string::npos);
  EXPECT_EQ(hux::FileOps::size(path), 0);
  EXPECT_EQ(capture.size(), 0u);
}

// Reading to the end grows the buffer as the content comes, and gives up
// cleanly (nothing kept, the size it failed to get reported) when memory
// runs out.
TEST(NonRegularFile, ReadingToTheEndGrowsOrFailsWhole) {
  const std::vector<char> content = xamo_test::pattern(10000);
  for (bool failSecondGrowth : {false, true}) {
    SCOPED_TRACE(failSecondGrowth);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(ends[1]);
    static int growths;
    growths = 0;
    void* (*plain)(void*, size_t) = [](void* p, size_t n) { return realloc(p, n); };
    void* (*failingSecond)(void*, size_t) = [](void* p, size_t n) -> void* {
      return ++growths == 2 ? nullptr : realloc(p, n);
    };
    void* buffer = nullptr;
    size_t size = 0;
    int error = -1;
    const bool allocated = hux::internal::readToEnd(ends[0], buffer, size, error,
                                                    failSecondGrowth ? failingSecond : plain);
    close(ends[0]);
    EXPECT_EQ(error, 0);
    if (failSecondGrowth) {
      EXPECT_FALSE(allocated);
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(size, 8192u);
    } else {
      ASSERT_TRUE(allocated);
      ASSERT_EQ(size, content.size());
      EXPECT_EQ(memcmp(buffer, content.data(), size), 0);
    }
    free(buffer);
  }
}
