// SPDX-License-Identifier: Apache-2.0
// Many threads read one loaded XML document at once: texts and attributes
// with entities (which the XML library decodes in place on first read), the
// first lookups into large elements that build their indices, sibling walks
// and failing reads. Every thread sees the same values; under TSan no access
// races; under ASan and valgrind an index that lost its race leaks nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/scratch.h"
#include "hux/hux_xml.h"

using hux::XmlReader;

namespace {

constexpr int kThreads = 16;
constexpr int kRows = 2000;       // children of the large table
constexpr int kItems = 40;        // items spread among them
constexpr int kDocuments = 8;     // fresh documents, so that every round races anew

std::string rowName(int i) { return "k" + std::to_string(i); }

// A table of kRows rows, every (kRows / kItems)th of them an <item>; each
// row has attributes (one with an entity) and a text with entities.
std::string documentText() {
  std::string text = "<?xml version=\"1.0\"?>\n<config><table>";
  for (int i = 0; i < kRows; ++i) {
    std::string name = i % (kRows / kItems) == 0 ? "item" : rowName(i);
    text += "<" + name + " n=\"" + std::to_string(i) + "\" gain=\"" + std::to_string(i) +
            ".5\" tag=\"r&amp;" + std::to_string(i) + "\">&lt;" + std::to_string(i) + "&gt;</" +
            name + ">";
  }
  text += "</table><camera><label>a &amp; b</label><w>640</w></camera></config>\n";
  return text;
}

// What one thread reads, from its own starting place; the number of wrong
// values it saw.
int readEverything(const void* root, int thread) {
  int wrong = 0;
  const void* table = XmlReader::getNode(root, "table");
  if (table == nullptr) return 1;
  for (int n = 0; n < kRows; ++n) {
    int i = (n * 7 + thread * 131) % kRows;
    if (i % (kRows / kItems) == 0) continue;
    std::string path = "table." + rowName(i);
    const void* row = XmlReader::getNode(root, path);
    wrong += XmlReader::getIntAttribute(row, "n", -1) != i;
    wrong += XmlReader::getDoubleAttribute(row, "gain", -1.0) != i + 0.5;
    wrong += std::string(XmlReader::getStringAttribute(row, "tag", "")) != "r&" + std::to_string(i);
    wrong += std::string(XmlReader::getStringSubData(root, path, "")) !=
             "<" + std::to_string(i) + ">";
  }
  int items = 0;
  for (const void* item = XmlReader::getNode(table, "item"); item != nullptr;
       item = XmlReader::getNextSiblingNode(item, "item")) {
    wrong += XmlReader::getIntAttribute(item, "n", -1) != items * (kRows / kItems);
    ++items;
  }
  wrong += items != kItems;
  wrong += std::string(XmlReader::getStringSubData(root, "camera.label", "")) != "a & b";
  wrong += XmlReader::getIntSubData(root, "camera.w", -1) != 640;
  wrong += XmlReader::getNode(root, "table.missing") != nullptr;
  wrong += XmlReader::getFloatAttribute(table, "absent", -2.0f) != -2.0f;
  return wrong;
}

}  // namespace

TEST(XmlReaderConcurrency, ThreadsReadOneDocumentFromItsFirstLookups) {
  std::string path = xamo_test::scratchPath("xml", xamo_test::currentTestName() + ".xml");
  ASSERT_TRUE(xamo_test::writeFile(path, documentText()));

  std::atomic<int> wrong{0};
  XmlReader reader;
  for (int round = 0; round < kDocuments; ++round) {
    const void* root = reader.load(path);
    ASSERT_NE(root, nullptr);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([root, t, &waiting, &wrong] {
        // All start together, so that their first lookups meet.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        wrong += readEverything(root, t);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

// Readers made, loaded and destroyed on many threads at once: each one reads
// its own document, whichever reader's spare document record it started from.
TEST(XmlReaderConcurrency, ReadersMadeAndDestroyedOnManyThreads) {
  constexpr int kRounds = 25;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    paths.push_back(xamo_test::scratchPath(
        "xml", xamo_test::currentTestName() + "_" + std::to_string(t) + ".xml"));
    ASSERT_TRUE(xamo_test::writeFile(
        paths.back(), "<config><w>" + std::to_string(t) + "</w><tag v=\"t&amp;" +
                          std::to_string(t) + "\"/></config>"));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&paths, &wrong, t] {
      for (int round = 0; round < kRounds; ++round) {
        XmlReader reader;
        const void* root = reader.load(paths[t]);
        wrong += XmlReader::getIntSubData(root, "w", -1) != t;
        wrong += std::string(XmlReader::getStringAttribute(XmlReader::getNode(root, "tag"), "v",
                                                           "")) != "t&" + std::to_string(t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
