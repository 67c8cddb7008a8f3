// SPDX-License-Identifier: Apache-2.0
// Several threads read one loaded document at once: resolution and reads
// only read the tree, so every thread sees the same values and the document
// stays intact.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "hux/hux_json.h"

using hux::JsonReader;

namespace {

constexpr int kEntries = 64;
constexpr int kThreads = 8;
constexpr int kRounds = 2000;

std::string documentText() {
  std::string text = "{\"cfg\": {\"list\": [";
  for (int i = 0; i < kEntries; ++i) {
    text += (i ? ", " : "") + std::string("{\"v\": ") + std::to_string(i) + ", \"name\": \"e" +
            std::to_string(i) + "\", \"w\": [" + std::to_string(i) + ", " + std::to_string(i * 2) +
            "]}";
  }
  text += "]}}";
  return text;
}

}  // namespace

TEST(JsonReaderConcurrency, ThreadsReadOneDocument) {
  std::string path = xamo_test::writeScratchFile("json", "concurrency.json", documentText());
  JsonReader reader;
  const void* root = reader.load(path);
  ASSERT_NE(root, nullptr);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([root, t, &mismatches] {
      std::vector<std::string> names;
      for (int round = 0; round < kRounds; ++round) {
        int i = (round * 7 + t) % kEntries;
        std::string entry = "cfg.list[" + std::to_string(i) + "]";
        if (JsonReader::getIntSubData(root, entry + ".v", -1) != i) ++mismatches;
        if (std::string(JsonReader::getStringSubData(root, entry + ".NAME", "")) !=
            "e" + std::to_string(i)) {
          ++mismatches;
        }
        int w[2] = {-1, -1};
        if (JsonReader::getIntSubArray(root, entry + ".w", w, 2) != 0 || w[0] != i ||
            w[1] != 2 * i) {
          ++mismatches;
        }
        const void* handles[kEntries];
        if (JsonReader::getNodeSubArray(root, "cfg.list", handles, kEntries) != 0 ||
            JsonReader::getDoubleSubData(handles[i], "v", -1.0) != i) {
          ++mismatches;
        }
        // Failing paths write their lines from every thread at once.
        if (JsonReader::getIntSubData(root, "cfg.list[999].v", -5) != -5) ++mismatches;
        names.clear();
        if (JsonReader::getStringSubArray(root, entry + ".w", names) != 0 || names.size() != 2) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Threads race their first lookups into one large object and one large
// array: each of them may build the child index, one publishes it, and all
// read the same values. A fresh document per round repeats the race.
TEST(JsonReaderConcurrency, FirstLookupsIntoLargeNodesRace) {
  constexpr int kChildren = 3000;
  constexpr int kDocuments = 20;
  std::string text = "{\"obj\": {";
  for (int i = 0; i < kChildren; ++i) {
    text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  }
  text += "}, \"arr\": [";
  for (int i = 0; i < kChildren; ++i) text += (i ? ", " : "") + std::to_string(i);
  text += "]}";
  std::string path = xamo_test::writeScratchFile("json", "concurrency_large.json", text);

  std::atomic<int> mismatches{0};
  for (int round = 0; round < kDocuments; ++round) {
    JsonReader reader;
    const void* root = reader.load(path);
    ASSERT_NE(root, nullptr);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([root, t, &waiting, &mismatches] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        // Half the threads go to the object first, half to the array, each
        // from its own place; every child is read once by each thread.
        for (int n = 0; n < kChildren; ++n) {
          int i = (n * 7 + t * 397) % kChildren;
          std::string member = "obj.K" + std::to_string(i);
          std::string element = "arr[" + std::to_string(i) + "]";
          const std::string& first = t % 2 ? member : element;
          const std::string& second = t % 2 ? element : member;
          if (JsonReader::getIntSubData(root, first, -1) != i) ++mismatches;
          if (JsonReader::getIntSubData(root, second, -1) != i) ++mismatches;
        }
        if (JsonReader::getNode(root, "obj.missing") != nullptr) ++mismatches;
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
}
