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

using file_test::pattern;
using file_test::scratchPath;
using file_test::writeBytes;

TEST(FileReader, HoldsTheWholeFile) {
  // Small files, and one large enough for the huge-page image and the
  // streaming copy.
  for (size_t size : {size_t(1), size_t(4097), (size_t(9) << 20) + 5}) {
    SCOPED_TRACE(size);
    std::string path = scratchPath("reader_" + std::to_string(size));
    std::vector<char> content = pattern(size);
    writeBytes(path, content);
    xamo_test::LogCapture capture;
    hux::FileReader reader(path);
    ASSERT_NE(reader.data, nullptr);
    ASSERT_EQ(reader.size, static_cast<int64_t>(size));
    EXPECT_EQ(memcmp(reader.data, content.data(), size), 0);
    EXPECT_EQ(capture.size(), 0u);
  }
}

TEST(FileReader, EmptyOrMissingFileGivesNoBuffer) {
  std::string empty = scratchPath("reader_empty");
  writeBytes(empty, {});
  std::string missing = scratchPath("reader_missing");
  unlink(missing.c_str());
  {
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
  if (access(file_test::kShortFile, R_OK) != 0) GTEST_SKIP() << "no " << file_test::kShortFile;
  std::vector<char> real = file_test::readBytes(file_test::kShortFile);
  ASSERT_LT(static_cast<long>(real.size()), hux::FileOps::size(file_test::kShortFile));
  hux::FileReader reader(file_test::kShortFile);
  ASSERT_EQ(reader.size, static_cast<int64_t>(real.size()));
  ASSERT_NE(reader.data, nullptr);
  EXPECT_EQ(memcmp(reader.data, real.data(), real.size()), 0);
}
