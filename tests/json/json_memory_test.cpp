// SPDX-License-Identifier: Apache-2.0
// Where parsed documents live: in arenas of a few chunks where the library
// owns cJSON's hooks, in heap blocks otherwise. Either way a document goes
// with all it took (its child indices too; chunks kept for later documents
// aside), parts cut out of it or swapped by cJSON's own tree operations free
// soundly, and writers' trees built while other threads parse keep to the
// heap.
#include "utils/hux_json_memory.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "hux/hux_json.h"
#include "json/json_test_support.h"

using hux::JsonReader;
using hux::JsonWriter;

namespace {

// {"obj": {"k0": 0, ..., "k<n-1>": n-1}, "tail": "end"}
std::string membersDocument(int members) {
  std::string text = "{\"obj\": {";
  for (int i = 0; i < members; ++i) {
    text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  }
  return text + "}, \"tail\": \"end\"}";
}

}  // namespace

TEST(JsonDocumentMemory, ADocumentTakesFewAllocationsAndGoesWithAllOfThem) {
  const int members = 2000;
  std::string path =
      xamo_test::writeScratchFile("json", "memory_members.json", membersDocument(members));
  xamo_test::CjsonAllocationCount count;
  {
    JsonReader reader;
    const void* root = reader.load(path);
    ASSERT_NE(root, nullptr);
    int parsed = count.allocations();
    if (hux::internal::jsonDocumentsUseArenas()) {
      EXPECT_LE(parsed, 8);
    } else {
      EXPECT_GE(parsed, 2 * members);  // a node and a name per member
    }
    // The lookup indexes the large object: one heap block more.
    EXPECT_EQ(JsonReader::getIntSubData(root, "obj.k1999", -1), 1999);
    EXPECT_EQ(count.allocations(), parsed + 1);
    EXPECT_STREQ(JsonReader::getStringSubData(root, "tail", nullptr), "end");
  }
  // What the document released is either back in the heap or kept for the
  // next documents.
  hux::internal::releaseSpareJsonMemory();
  EXPECT_EQ(count.held(), 0);
}

TEST(JsonDocumentMemory, PartsCutOutOrSwappedByTreeOperationsFreeSoundly) {
  std::string path = xamo_test::writeScratchFile(
      "json", "memory_parts.json",
      "{\"a\": 1, \"b\": 2, \"c\": {\"d\": 4}, \"arr\": [10, 11, 12], \"e\": 5}");
  xamo_test::CjsonAllocationCount count;
  {
    JsonReader reader;
    const void* root = reader.load(path);
    ASSERT_NE(root, nullptr);
    cJSON* tree = static_cast<cJSON*>(const_cast<void*>(root));
    cJSON_Delete(cJSON_DetachItemFromObject(tree, "a"));
    cJSON_DeleteItemFromArray(cJSON_GetObjectItem(tree, "arr"), 1);
    // "c" moves into the place of "b", whose node is freed.
    cJSON* c = cJSON_DetachItemFromObject(tree, "c");
    ASSERT_TRUE(cJSON_ReplaceItemViaPointer(tree, cJSON_GetObjectItem(tree, "b"), c));
    EXPECT_EQ(JsonReader::getIntSubData(root, "a", -1), -1);
    EXPECT_EQ(JsonReader::getNode(root, "b"), nullptr);
    EXPECT_EQ(JsonReader::getIntSubData(root, "c.d", -1), 4);
    EXPECT_EQ(JsonReader::getStringSubData(root, "arr", nullptr), nullptr);
    EXPECT_EQ(JsonReader::getIntSubData(root, "arr[1]", -1), 12);
    EXPECT_EQ(JsonReader::getIntSubData(root, "e", -1), 5);
  }
  hux::internal::releaseSpareJsonMemory();
  EXPECT_EQ(count.held(), 0);
}

// Parses run with a per-thread arena: the writers' trees that other threads
// build meanwhile are heap trees, freed node by node.
TEST(JsonDocumentMemory, WritersOnOtherThreadsKeepToTheHeap) {
  std::string path =
      xamo_test::writeScratchFile("json", "memory_threads.json", membersDocument(300));
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        if (t % 2 == 0) {
          JsonReader reader;
          const void* root = reader.load(path);
          failures[t] += JsonReader::getIntSubData(root, "obj.k299", -1) != 299;
        } else {
          JsonWriter writer;
          const void* node = JsonWriter::newNode(writer.root(), "n");
          failures[t] += JsonWriter::setIntSubNode(node, "v", round) != 0;
          failures[t] += JsonWriter::setStringSubNode(writer.root(), "s", "text") != 0;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}
