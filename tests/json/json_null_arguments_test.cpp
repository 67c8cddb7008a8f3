// SPDX-License-Identifier: Apache-2.0
// Null arrays and null elements handed to the JSON reads and writes: each
// call fails its check with one line and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_json.h"

using hux::JsonReader;
using hux::JsonWriter;
using xamo_test::LogCapture;
using xamo_test::readFile;
using xamo_test::scratchPath;
using xamo_test::stripHead;
using xamo_test::writeScratchFile;

namespace {

struct Call {
  const char* label;
  std::function<int()> call;
  const char* line;  // without its "[file:line] " head
};

// Runs every call and expects HUX_ERR_CHECK and exactly its one error line.
void expectRefused(const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    LogCapture capture;
    EXPECT_EQ(c.call(), hux::HUX_ERR_CHECK);
    std::vector<xamo_test::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].prio, hux::HUX_PRIO_ERROR);
    EXPECT_EQ(lines[0].text.rfind("[hux_json.cpp:", 0), 0u) << lines[0].text;
    EXPECT_EQ(stripHead(lines[0].text), c.line);
  }
}

}  // namespace

TEST(JsonNullArguments, FixedCountReadsRefuseANullArray) {
  JsonReader reader;
  const void* root = reader.load(writeScratchFile(
      "json", "null_arrays.json", "{\"small\": [1, 2, 3], \"texts\": [\"a\", \"b\", \"c\"]}"));
  ASSERT_NE(root, nullptr);
  const char* const line = "check cond 'values' failed!";
  expectRefused({
      {"int", [&] { return JsonReader::getIntSubArray(root, "small", nullptr, 3); }, line},
      {"long", [&] { return JsonReader::getLongSubArray(root, "small", nullptr, 3); }, line},
      {"float", [&] { return JsonReader::getFloatSubArray(root, "small", nullptr, 3); }, line},
      {"double", [&] { return JsonReader::getDoubleSubArray(root, "small", nullptr, 3); }, line},
      {"string", [&] { return JsonReader::getStringSubArray(root, "texts", nullptr, 3); }, line},
      {"node", [&] { return JsonReader::getNodeSubArray(root, "small", nullptr, 3); }, line},
      // The array need not exist for the mistake to be seen.
      {"missing array", [&] { return JsonReader::getIntSubArray(root, "none", nullptr, 3); },
       line},
  });
}

TEST(JsonNullArguments, ArraySettersRefuseNullArraysAndTexts) {
  JsonWriter writer;
  const void* root = writer.root();
  ASSERT_NE(root, nullptr);
  const char* const line = "check cond 'num <= 0 || values' failed!";
  const char* texts[] = {"a", nullptr, "c"};
  expectRefused({
      {"int", [&] { return JsonWriter::setIntSubArray(root, "a", nullptr, 3); }, line},
      {"long", [&] { return JsonWriter::setLongSubArray(root, "a", nullptr, 3); }, line},
      {"float", [&] { return JsonWriter::setFloatSubArray(root, "a", nullptr, 3); }, line},
      {"double", [&] { return JsonWriter::setDoubleSubArray(root, "a", nullptr, 3); }, line},
      {"string", [&] { return JsonWriter::setStringSubArray(root, "a", nullptr, 3); }, line},
      {"null text", [&] { return JsonWriter::setStringSubArray(root, "a", texts, 3); },
       "check cond 'everyTextPresent(values, num)' failed!"},
  });
  // A null array with no elements is an empty array, as before.
  EXPECT_EQ(JsonWriter::setLongSubArray(root, "empty", nullptr, 0), hux::HUX_OK);
  EXPECT_EQ(JsonWriter::setStringSubArray(root, "none", texts, 1), hux::HUX_OK);
  const std::string path = scratchPath("json", "null_arrays_written.json");
  ASSERT_GT(writer.dump(path), 0);
  EXPECT_EQ(readFile<std::string>(path), "{\n\t\"empty\":\t[],\n\t\"none\":\t[\"a\"]\n}");
}
