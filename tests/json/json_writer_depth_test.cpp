// SPDX-License-Identifier: Apache-2.0
// JsonWriter trees of any depth: rendered and released without recursion on
// a small thread stack, and texts too long for dump's int result refused.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_json.h"
#include "utils/hux_json_text.h"

using hux::JsonWriter;
using xamo_test::fileExists;
using xamo_test::readFile;
using xamo_test::scratchPath;
using xamo_test::LogCapture;
using xamo_test::stripHead;

namespace {

// Runs `work` on a thread with a 256 KiB stack, as device threads may have.
void onSmallStack(std::function<void()> work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A writer whose root holds "a", which holds "a", ... `depth` objects deep.
void nest(JsonWriter& writer, int depth) {
  const void* node = writer.root();
  for (int i = 0; i < depth && node != nullptr; ++i) node = JsonWriter::newNode(node, "a");
  ASSERT_NE(node, nullptr);
}

// The text of nest(writer, depth), built the plain way.
std::string nestedText(int depth) {
  std::string text;
  for (int level = 0; level < depth; ++level) {
    text += "{\n" + std::string(static_cast<size_t>(level + 1), '\t') + "\"a\":\t";
  }
  text += "{\n" + std::string(static_cast<size_t>(depth > 1 ? depth - 1 : 0), '\t') + "}";
  for (int level = depth - 1; level >= 0; --level) {
    text += "\n" + std::string(static_cast<size_t>(level), '\t') + "}";
  }
  return text;
}

}  // namespace

TEST(JsonWriterDepth, DeepTreesAreDumpedAndFreedOnASmallStack) {
  onSmallStack([] {
    const int depth = 3000;  // far more stack than 256 KiB if walked recursively
    std::string path = scratchPath("json", "deep_3000.json");
    std::remove(path.c_str());
    JsonWriter writer;
    nest(writer, depth);
    const std::string expected = nestedText(depth);
    EXPECT_EQ(writer.dump(path), static_cast<int>(expected.size()));
    EXPECT_TRUE(readFile<std::string>(path) == expected) << "the text differs";
  });
}

// A million levels: the indentation alone would take about 10^12 bytes, so
// dump refuses before building the text; the tree is released all the same.
TEST(JsonWriterDepth, MillionLevelsAreRefusedInOneLineAndFreed) {
  onSmallStack([] {
    std::string path = scratchPath("json", "deep_million.json");
    std::remove(path.c_str());
    LogCapture capture;
    {
      JsonWriter writer;
      nest(writer, 1000000);
      EXPECT_EQ(writer.dump(path), 0);
    }
    EXPECT_EQ(stripHead(capture.single().text),
              "dump " + path + " refused! the text would exceed 2147483647 bytes");
    EXPECT_FALSE(fileExists(path));
  });
}

// The limit holds to the byte, whether the cheap count already exceeds it
// (indentation) or only the rendered numbers do.
TEST(JsonWriterDepth, RenderLimitHoldsToTheByte) {
  JsonWriter numbers;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(JsonWriter::setIntSubNode(numbers.root(), "n" + std::to_string(i), 1234567 + i), 0);
  }
  JsonWriter deep;
  nest(deep, 40);
  for (const JsonWriter* writer : {&numbers, &deep}) {
    const cJSON* root = static_cast<const cJSON*>(writer->root());
    std::string full;
    ASSERT_TRUE(hux::internal::renderJsonDocument(root, full));
    std::string exact = "kept";
    EXPECT_TRUE(hux::internal::renderJsonDocument(root, exact, full.size()));
    EXPECT_EQ(exact, "kept" + full);
    std::string shorter = "kept";
    EXPECT_FALSE(hux::internal::renderJsonDocument(root, shorter, full.size() - 1));
    EXPECT_EQ(shorter, "kept") << "nothing is appended to a refused text";
  }
}
