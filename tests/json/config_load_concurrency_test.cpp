// SPDX-License-Identifier: Apache-2.0
// Many threads load different JSON and XML documents at once, some of
// which do not parse, read them back and build JSON trees of their own. A
// parser keeps no state that threads share (cJSON's last parse error,
// written by every parse, is one such state unless it is per thread): under
// TSan, in a build that compiles the parsers in and instruments them, no
// access races, and every thread reads its own values.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/scratch.h"
#include "hux/hux_json.h"
#include "hux/hux_xml.h"

namespace {

using hux::JsonReader;
using hux::JsonWriter;
using hux::XmlReader;

constexpr int kThreads = 16;
constexpr int kRounds = 20;

struct Documents {
  std::string json, brokenJson, xml, brokenXml;
};

// Thread t's documents: its number in every value, and two that do not
// parse (cut short).
Documents documentsOf(int t) {
  const std::string n = std::to_string(t);
  const std::string stem = "load_race_" + n;
  Documents d{xamo_test::scratchPath("json", stem + ".json"),
              xamo_test::scratchPath("json", stem + "_broken.json"),
              xamo_test::scratchPath("json", stem + ".xml"),
              xamo_test::scratchPath("json", stem + "_broken.xml")};
  const std::string json = "{\"id\": " + n + ", \"name\": \"doc_" + n + "\", \"list\": [" + n +
                           ", " + n + "], \"nested\": {\"deep\": {\"value\": " +
                           std::to_string(3 * t) + "}}}";
  const std::string xml = "<?xml version=\"1.0\"?>\n<config id=\"" + n + "\"><gain>" + n +
                          "</gain><name>doc_&amp;_" + n + "</name></config>\n";
  if (!xamo_test::writeFile(d.json, json) ||
      !xamo_test::writeFile(d.brokenJson, json.substr(0, json.size() / 2 + t % 5)) ||
      !xamo_test::writeFile(d.xml, xml) ||
      !xamo_test::writeFile(d.brokenXml, xml.substr(0, xml.size() / 2 + t % 5))) {
    return Documents{};
  }
  return d;
}

// One round of thread t; the number of wrong results.
int loadAndRead(int t, const Documents& d) {
  int wrong = 0;
  const std::string name = "doc_" + std::to_string(t);
  JsonReader json;
  const void* root = json.load(d.json);
  wrong += JsonReader::getIntSubData(root, "id", -1) != t;
  wrong += JsonReader::getIntSubData(root, "nested.deep.value", -1) != 3 * t;
  const char* text = JsonReader::getStringSubData(root, "name", "");
  wrong += text == nullptr || name != text;
  JsonReader broken;
  wrong += broken.load(d.brokenJson) != nullptr;

  XmlReader xml;
  const void* element = xml.load(d.xml);
  wrong += XmlReader::getIntAttribute(element, "id", -1) != t;
  wrong += XmlReader::getIntSubData(element, "gain", -1) != t;
  const char* xmlName = XmlReader::getStringSubData(element, "name", "");
  wrong += xmlName == nullptr || std::string(xmlName) != "doc_&_" + std::to_string(t);
  XmlReader brokenXml;
  wrong += brokenXml.load(d.brokenXml) != nullptr;

  JsonWriter writer;
  wrong += JsonWriter::setIntSubNode(writer.root(), "id", t) != 0;
  return wrong;
}

TEST(ConfigLoadConcurrency, ThreadsLoadDifferentJsonAndXmlDocumentsAtOnce) {
  std::vector<Documents> documents;
  for (int t = 0; t < kThreads; ++t) {
    documents.push_back(documentsOf(t));
    ASSERT_FALSE(documents.back().json.empty());
  }
  std::atomic<int> waiting{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All start together, so that their parses overlap.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) wrong += loadAndRead(t, documents[t]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
