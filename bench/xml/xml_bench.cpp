// SPDX-License-Identifier: Apache-2.0
// Resolving a 4-element path with XmlReader::getNode against the chain of
// FirstChildElement calls that reaches the same element in the same
// document. Every level holds siblings before the one looked for, so both
// sides do the same name comparisons.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "hux/hux_xml.h"

namespace {

constexpr int kSiblingsBefore = 8;

std::string level(int depth) {
  static const char* const kNames[] = {"camera", "lens", "focus", "range"};
  std::string text;
  for (int i = 0; i < kSiblingsBefore; ++i) {
    text += "<" + std::string(kNames[depth]) + "_alt" + std::to_string(i) + ">" +
            std::to_string(i) + "</" + kNames[depth] + "_alt" + std::to_string(i) + ">";
  }
  text += "<" + std::string(kNames[depth]) + ">";
  text += depth == 3 ? std::string("42") : level(depth + 1);
  text += "</" + std::string(kNames[depth]) + ">";
  return text;
}

// The reader and its document, loaded once for every benchmark.
const void* configRoot() {
  static hux::XmlReader reader;
  static const void* root = [] {
    const std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/xml_bench.xml";
    std::ofstream(path) << "<config>" << level(0) << "</config>\n";
    return reader.load(path);
  }();
  return root;
}

void BM_XmlGetNode_Ours(benchmark::State& state) {
  const void* root = configRoot();
  const std::string path = "camera.lens.focus.range";
  for (auto _ : state) {
    const void* node = hux::XmlReader::getNode(root, path);
    benchmark::DoNotOptimize(node);
  }
  if (hux::XmlReader::getIntSubData(root, path, -1) != 42) state.SkipWithError("path did not resolve");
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

}  // namespace

BENCHMARK(BM_XmlGetNode_Ours);
BENCHMARK(BM_XmlGetNode_Baseline);

BENCHMARK_MAIN();
