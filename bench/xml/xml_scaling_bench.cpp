// SPDX-License-Identifier: Apache-2.0
// How the cost of XML reads grows with the number of children of the element
// they go into. BM_<Name>_Ours/<n> works below an element of n children,
// BM_<Name>_Baseline/<n> does the same below one of 100 children, so the
// ratio is the per-read time at n over the per-read time at n = 100. The
// first lookup, which builds the child index, happens before the timing.
// Each read formats its name, as a caller looping over a table does.
//
//   XmlChildRead: getNode of "table.k<i>" for every child in document order.
//   XmlSiblingWalk: getNode to the first "item", then getNextSiblingNode
//     until null; the 100 items are spread evenly among the n children, the
//     others having names of their own. One walk per iteration, whatever n,
//     so the ratio is that of the time per step.
#include <benchmark/benchmark.h>

#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "hux/hux_xml.h"

using hux::XmlReader;

namespace {

constexpr int kBaselineChildren = 100;
constexpr int kItems = 100;

enum class Shape { kDistinctNames, kSpreadItems };

std::string documentText(Shape shape, int n) {
  std::string text = "<config><table>";
  for (int i = 0; i < n; ++i) {
    bool item = shape == Shape::kSpreadItems && i % (n / kItems) == 0;
    std::string name = item ? std::string("item") : "k" + std::to_string(i);
    text += "<" + name + ">" + std::to_string(i) + "</" + name + ">";
  }
  text += "</table></config>\n";
  return text;
}

struct LoadedDocument {
  XmlReader reader;
  const void* table = nullptr;
};

// Sets `name` to "k<i>" in place.
void setChildName(std::string& name, int i) {
  char digits[16];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, i);
  name.assign("k");
  name.append(digits, end.ptr);
}

const LoadedDocument& loadedDocument(Shape shape, int n) {
  static std::map<std::pair<Shape, int>, std::unique_ptr<LoadedDocument>> cache;
  std::unique_ptr<LoadedDocument>& entry = cache[{shape, n}];
  if (!entry) {
    entry = std::make_unique<LoadedDocument>();
    std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/xml_scaling_" +
                       std::to_string(static_cast<int>(shape)) + "_" + std::to_string(n) + ".xml";
    std::ofstream(path) << documentText(shape, n);
    entry->table = XmlReader::getNode(entry->reader.load(path), "table");
    XmlReader::getNode(entry->table, "k" + std::to_string(n - 1));
  }
  return *entry;
}

void readEveryChild(benchmark::State& state, int n) {
  const LoadedDocument& document = loadedDocument(Shape::kDistinctNames, n);
  std::string name;
  int i = 0;
  long misses = 0;
  for (auto _ : state) {
    setChildName(name, i);
    misses += XmlReader::getNode(document.table, name) == nullptr;
    if (++i == n) i = 0;
  }
  if (misses != 0) state.SkipWithError("child not found");
}

void walkItems(benchmark::State& state, int n) {
  const LoadedDocument& document = loadedDocument(Shape::kSpreadItems, n);
  const std::string item = "item";
  long steps = 0;
  for (auto _ : state) {
    const void* node = XmlReader::getNode(document.table, item);
    while (node != nullptr) {
      node = XmlReader::getNextSiblingNode(node, item);
      ++steps;
    }
  }
  if (steps != static_cast<long>(state.iterations()) * kItems) state.SkipWithError("wrong walk");
}

void BM_XmlChildRead_Ours(benchmark::State& state) {
  readEveryChild(state, static_cast<int>(state.range(0)));
}
void BM_XmlChildRead_Baseline(benchmark::State& state) { readEveryChild(state, kBaselineChildren); }
void BM_XmlSiblingWalk_Ours(benchmark::State& state) {
  walkItems(state, static_cast<int>(state.range(0)));
}
void BM_XmlSiblingWalk_Baseline(benchmark::State& state) { walkItems(state, kBaselineChildren); }

// Each pair runs back to back, so that both sides of a ratio see the same
// machine.
int registerPairs() {
  for (int n : {100, 1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("BM_XmlChildRead_Ours", BM_XmlChildRead_Ours)->Arg(n);
    benchmark::RegisterBenchmark("BM_XmlChildRead_Baseline", BM_XmlChildRead_Baseline)->Arg(n);
    benchmark::RegisterBenchmark("BM_XmlSiblingWalk_Ours", BM_XmlSiblingWalk_Ours)->Arg(n);
    benchmark::RegisterBenchmark("BM_XmlSiblingWalk_Baseline", BM_XmlSiblingWalk_Baseline)->Arg(n);
  }
  return 0;
}
const int kRegistered = registerPairs();

}  // namespace

BENCHMARK_MAIN();
