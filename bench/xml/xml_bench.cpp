// SPDX-License-Identifier: Apache-2.0
// XmlReader against the parser calls it wraps and against another parser.
//
//   XmlGetNode: a 4-element path by getNode against the chain of
//     FirstChildElement calls that reaches the same element. Every level
//     holds siblings before the one looked for, so both sides do the same
//     name comparisons.
//   XmlAttributeWalk: on a 4 KB tuning document, getNode to the first of 16
//     items, getNextSiblingNode to the others, and a float attribute of each
//     (the fourth of five), against the same walk through pugixml's
//     child / next_sibling / attribute().as_float() on its own parse of the
//     same text.
//   XmlPathWalk: getNode of a three-level path to the first of 16 points
//     <p v=".."/>, getNextSiblingNode to the others, getIntAttribute of
//     each, against pugixml's child().child().child(), next_sibling and
//     attribute().as_int() on its own parse of the same text.
//   XmlLoad: XmlReader::load of a 1.26 MB file by a reader made for the
//     load, as a module makes one for its configuration, against tinyxml2's
//     own LoadFile into a document made for the load, as a caller of
//     tinyxml2 alone writes it.
//   XmlLoadReloading: one reader loading again and again (a module
//     reloading its tuning) against LoadFile into one reused document: what
//     our load adds to the parser's own work (the read through the file
//     layer and the copy into the parser, the pass that makes the document
//     safe to read from several threads).
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "hux/hux_xml.h"
#include "xml/xml_documents.h"

using hux::XmlReader;
using xamo_bench::expectedWalkSum;
using xamo_bench::kWalkItems;
using xamo_bench::tuningText;

namespace {

std::string benchPath(const char* name) { return std::string(XAMO_BENCH_WORK_DIR) + "/" + name; }

// ---------------------------------------------------------------------------
// XmlGetNode

// The reader and its document, loaded once for every benchmark.
const void* configRoot() {
  static XmlReader reader;
  static const void* root = [] {
    const std::string path = benchPath("xml_bench.xml");
    std::ofstream(path) << xamo_bench::nestedLevelsText();
    return reader.load(path);
  }();
  return root;
}

void BM_XmlGetNode_Ours(benchmark::State& state) {
  const void* root = configRoot();
  const std::string path = "camera.lens.focus.range";
  for (auto _ : state) {
    const void* node = XmlReader::getNode(root, path);
    benchmark::DoNotOptimize(node);
  }
  if (XmlReader::getIntSubData(root, path, -1) != 42) state.SkipWithError("path did not resolve");
}

void BM_XmlGetNode_Baseline(benchmark::State& state) {
  const auto* root = static_cast<const tinyxml2::XMLElement*>(configRoot());
  for (auto _ : state) {
    const tinyxml2::XMLElement* node = root->FirstChildElement("camera");
    if (node != nullptr) node = node->FirstChildElement("lens");
    if (node != nullptr) node = node->FirstChildElement("focus");
    if (node != nullptr) node = node->FirstChildElement("range");
    benchmark::DoNotOptimize(node);
  }
}

// ---------------------------------------------------------------------------
// XmlAttributeWalk

void BM_XmlAttributeWalk_Ours(benchmark::State& state) {
  static XmlReader reader;
  static const void* root = [] {
    const std::string path = benchPath("xml_bench_tuning.xml");
    std::ofstream(path) << tuningText();
    return reader.load(path);
  }();
  const std::string first = "camera.items.item";
  const std::string item = "item";
  const std::string gain = "gain";
  float sum = 0.0f;
  for (auto _ : state) {
    sum = 0.0f;
    for (const void* node = XmlReader::getNode(root, first); node != nullptr;
         node = XmlReader::getNextSiblingNode(node, item)) {
      sum += XmlReader::getFloatAttribute(node, gain, 0.0f);
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum != expectedWalkSum()) state.SkipWithError("wrong walk");
}

void BM_XmlAttributeWalk_Baseline(benchmark::State& state) {
  static pugi::xml_document document;
  static const bool parsed = document.load_string(tuningText().c_str());
  if (!parsed) state.SkipWithError("pugixml did not parse");
  const pugi::xml_node root = document.document_element();
  float sum = 0.0f;
  for (auto _ : state) {
    sum = 0.0f;
    for (pugi::xml_node node = root.child("camera").child("items").child("item"); node;
         node = node.next_sibling("item")) {
      sum += node.attribute("gain").as_float();
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum != expectedWalkSum()) state.SkipWithError("wrong walk");
}

// ---------------------------------------------------------------------------
// XmlPathWalk

// The tuning document with a curve of kWalkItems points <p v=".."/> after
// its items: a three-level path to the first point, then its siblings.
std::string curveText() {
  std::string curve = "    </items>\n    <curve>\n";
  for (int i = 0; i < kWalkItems; ++i) curve += "      <p v=\"" + std::to_string(i * 7) + "\"/>\n";
  curve += "    </curve>\n";
  std::string text = tuningText();
  return text.replace(text.find("    </items>\n"), strlen("    </items>\n"), curve);
}

int expectedCurveSum() { return 7 * kWalkItems * (kWalkItems - 1) / 2; }

void BM_XmlPathWalk_Ours(benchmark::State& state) {
  static XmlReader reader;
  static const void* root = [] {
    const std::string path = benchPath("xml_bench_curve.xml");
    std::ofstream(path) << curveText();
    return reader.load(path);
  }();
  const std::string first = "camera.curve.p";
  const std::string point = "p";
  const std::string v = "v";
  int sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (const void* node = XmlReader::getNode(root, first); node != nullptr;
         node = XmlReader::getNextSiblingNode(node, point)) {
      sum += XmlReader::getIntAttribute(node, v, 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum != expectedCurveSum()) state.SkipWithError("wrong walk");
}

void BM_XmlPathWalk_Baseline(benchmark::State& state) {
  static pugi::xml_document document;
  static const bool parsed = document.load_string(curveText().c_str());
  if (!parsed) state.SkipWithError("pugixml did not parse");
  const pugi::xml_node root = document.document_element();
  int sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (pugi::xml_node node = root.child("camera").child("curve").child("p"); node;
         node = node.next_sibling("p")) {
      sum += node.attribute("v").as_int();
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum != expectedCurveSum()) state.SkipWithError("wrong walk");
}

// ---------------------------------------------------------------------------
// XmlLoad*

// About 1.26 MB of tuning: sections of 16 items with three attributes and
// a numeric text, one item in 16 with an entity in its label.
const std::string& largeFile() {
  static const std::string path = [] {
    std::string text = "<?xml version=\"1.0\"?>\n<config>\n";
    for (int section = 0; text.size() < 1260000; ++section) {
      text += "  <section name=\"s" + std::to_string(section) + "\">\n";
      for (int i = 0; i < 16; ++i) {
        text += "    <item id=\"" + std::to_string(i) + "\" gain=\"" + std::to_string(i) +
                ".25\" label=\"" + (i == 0 ? "a&amp;b" : "ab") + "\">" +
                std::to_string(section * 16 + i) + "</item>\n";
      }
      text += "  </section>\n";
    }
    text += "</config>\n";
    std::string file = benchPath("xml_bench_large.xml");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }();
  return path;
}

void BM_XmlLoad_Ours(benchmark::State& state) {
  const std::string& path = largeFile();
  for (auto _ : state) {
    XmlReader reader;
    const void* root = reader.load(path);
    if (root == nullptr) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(root);
  }
}

void BM_XmlLoad_Baseline(benchmark::State& state) {
  const std::string& path = largeFile();
  for (auto _ : state) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) state.SkipWithError("failed");
    benchmark::DoNotOptimize(document.RootElement());
  }
}

void BM_XmlLoadReloading_Ours(benchmark::State& state) {
  const std::string& path = largeFile();
  XmlReader reader;
  for (auto _ : state) {
    const void* root = reader.load(path);
    if (root == nullptr) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(root);
  }
}

void BM_XmlLoadReloading_Baseline(benchmark::State& state) {
  const std::string& path = largeFile();
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  for (auto _ : state) {
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) state.SkipWithError("failed");
    benchmark::DoNotOptimize(document.RootElement());
  }
}

}  // namespace

BENCHMARK(BM_XmlGetNode_Ours);
BENCHMARK(BM_XmlGetNode_Baseline);
BENCHMARK(BM_XmlAttributeWalk_Ours);
BENCHMARK(BM_XmlAttributeWalk_Baseline);
BENCHMARK(BM_XmlPathWalk_Ours);
BENCHMARK(BM_XmlPathWalk_Baseline);
// Loads go to memory and the file system: more repetitions, the median kept.
BENCHMARK(BM_XmlLoad_Ours)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_XmlLoad_Baseline)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_XmlLoadReloading_Ours)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_XmlLoadReloading_Baseline)->Unit(benchmark::kMillisecond)->Repetitions(7);

BENCHMARK_MAIN();
