// SPDX-License-Identifier: Apache-2.0
// FileReader: the whole file in a buffer it owns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "file/file_fixture.h"
#include "hux/hux_file.h"

using xamo_test::pattern;
using xamo_test::readFile;
using xamo_test::scratchPath;
using xamo_test::writeFile;

// Constructs a FileReader on a path and inspects its data and size members. The constructor does
// the whole read and has no result to return, so a caller tells the outcome from the members: null
// data and size 0 stand for an empty file as well as for a missing one, and only the missing one
// logs a line. When a file yields fewer bytes than it reports, size is the number read.
TEST(FileReader, HoldsTheWholeFile) {
  // Small files, and one large enough for the huge-page image and the
  // streaming copy.
  for (size_t size : {size_t(1), size_t(4097), (size_t(9) << 20) + 5}) {
    SCOPED_TRACE(size);
    std::string path = scratchPath("file", "reader_" + std::to_string(size));
    // 4097 is one byte past 4096 and the largest size is 9437189, five past 9 MiB, so an uneven
    // tail has to arrive too.
    std::vector<char> content = pattern(size);
    writeFile(path, content);
    xamo_test::LogCapture capture;
    hux::FileReader reader(path);
    ASSERT_NE(reader.data, nullptr);
    ASSERT_EQ(reader.size, static_cast<int64_t>(size));
    EXPECT_EQ(memcmp(reader.data, content.data(), size), 0);
    EXPECT_EQ(capture.size(), 0u);
  }
}

TEST(FileReader, EmptyOrMissingFileGivesNoBuffer) {
  std::string empty = scratchPath("file", "reader_empty");
  writeFile(empty, "");
  std::string missing = scratchPath("file", "reader_missing");
  unlink(missing.c_str());
  {
    // Scoped so that this capture ends before the one for the missing file begins.
    xamo_test::LogCapture capture;
    hux::FileReader reader(empty);
    EXPECT_EQ(reader.data, nullptr);
    EXPECT_EQ(reader.size, 0);
    EXPECT_EQ(capture.size(), 0u);
  }
  xamo_test::LogCapture capture;
  hux::FileReader reader(missing);
  EXPECT_EQ(reader.data, nullptr);
  EXPECT_EQ(reader.size, 0);
  EXPECT_EQ(xamo_test::stripHead(capture.single().text),
            "open " + missing + " failed! No such file or directory");
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST(FileReader, FileShorterThanItsSizeHoldsOnlyTheBytesRead) {
  if (access(xamo_test::kShortFile, R_OK) != 0) GTEST_SKIP() << "no " << xamo_test::kShortFile;
  std::vector<char> real = readFile<std::vector<char>>(xamo_test::kShortFile);
  // The test means something only while the file reports more than it yields.
  ASSERT_LT(static_cast<long>(real.size()), hux::FileOps::size(xamo_test::kShortFile));
  hux::FileReader reader(xamo_test::kShortFile);
  ASSERT_EQ(reader.size, static_cast<int64_t>(real.size()));
  ASSERT_NE(reader.data, nullptr);
  EXPECT_EQ(memcmp(reader.data, real.data(), real.size()), 0);
}
