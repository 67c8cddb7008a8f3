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
//   XmlSpreadRead: getNode of "k<i>" with i in a shuffled order over all n
//     children (names made beforehand), against the growth a
//     std::unordered_map<std::string, const void*> lookup of the same keys in
//     the same order shows from 100 to n: the baseline's time is the read at
//     100 children times (map lookup at n / map lookup at 100), all three
//     measured in the same iteration. The ratio is thus the reader's growth
//     over the map's growth. Times are those of a batch of 256 reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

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

// The names of all n children in a shuffled order, the same for every run.
const std::vector<std::string>& spreadNames(int n) {
  static std::map<int, std::vector<std::string>> cache;
  std::vector<std::string>& names = cache[n];
  if (names.empty()) {
    for (int i = 0; i < n; ++i) names.push_back("k" + std::to_string(i));
    std::mt19937 engine(static_cast<uint32_t>(n));
    for (size_t i = names.size() - 1; i > 0; --i) {
      std::swap(names[i], names[engine() % (i + 1)]);
    }
  }
  return names;
}

// The map a caller would build over the same children.
const std::unordered_map<std::string, const void*>& childMap(int n) {
  static std::map<int, std::unordered_map<std::string, const void*>> cache;
  std::unordered_map<std::string, const void*>& map = cache[n];
  if (map.empty()) {
    const LoadedDocument& document = loadedDocument(Shape::kDistinctNames, n);
    for (int i = 0; i < n; ++i) {
      std::string name = "k" + std::to_string(i);
      map.emplace(name, XmlReader::getNode(document.table, name));
    }
  }
  return map;
}

constexpr size_t kBatch = 256;

// Seconds for kBatch reads from `next`, moving it on.
template <typename Read>
double timeReads(const std::vector<std::string>& names, size_t& next, Read read, long& misses) {
  auto begin = std::chrono::steady_clock::now();
  for (size_t k = 0; k < kBatch; ++k) {
    misses += read(names[next]) == nullptr;
    if (++next == names.size()) next = 0;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// A lookup in `in` as a read: the child, or null.
auto lookUp(const std::unordered_map<std::string, const void*>& in) {
  return [&in](const std::string& name) {
    auto found = in.find(name);
    return found != in.end() ? found->second : nullptr;
  };
}

// Both sides of XmlSpreadRead at n run the same three batches per iteration,
// XML reads, then map lookups at n and at 100, so that each XML batch
// follows the same work; only what they time differs.
struct SpreadBatches {
  explicit SpreadBatches(int n)
      : table(loadedDocument(Shape::kDistinctNames, n).table),
        smallTable(loadedDocument(Shape::kDistinctNames, kBaselineChildren).table),
        names(spreadNames(n)),
        smallNames(spreadNames(kBaselineChildren)),
        map(childMap(n)),
        smallMap(childMap(kBaselineChildren)) {}

  // Seconds of the XML batch below the element of n (or 100) children.
  double xml(bool small) {
    const void* parent = small ? smallTable : table;
    auto read = [parent](const std::string& name) { return XmlReader::getNode(parent, name); };
    return small ? timeReads(smallNames, nextSmall, read, misses)
                 : timeReads(names, next, read, misses);
  }
  // Seconds of the map batches at n and at 100.
  double mapAtN() { return timeReads(names, nextMap, lookUp(map), misses); }
  double mapAt100() { return timeReads(smallNames, nextSmallMap, lookUp(smallMap), misses); }

  const void* table;
  const void* smallTable;
  const std::vector<std::string>& names;
  const std::vector<std::string>& smallNames;
  const std::unordered_map<std::string, const void*>& map;
  const std::unordered_map<std::string, const void*>& smallMap;
  size_t next = 0, nextSmall = 0, nextMap = 0, nextSmallMap = 0;
  long misses = 0;
};

void BM_XmlSpreadRead_Ours(benchmark::State& state) {
  SpreadBatches batches(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.SetIterationTime(batches.xml(false));
    batches.mapAtN();
    batches.mapAt100();
  }
  if (batches.misses != 0) state.SkipWithError("child not found");
}

void BM_XmlSpreadRead_Baseline(benchmark::State& state) {
  SpreadBatches batches(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    double xmlAt100 = batches.xml(true);
    double mapAtN = batches.mapAtN();
    double mapAt100 = batches.mapAt100();
    state.SetIterationTime(xmlAt100 * (mapAtN / mapAt100));
  }
  if (batches.misses != 0) state.SkipWithError("child not found");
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
    benchmark::RegisterBenchmark("BM_XmlSpreadRead_Ours", BM_XmlSpreadRead_Ours)
        ->Arg(n)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_XmlSpreadRead_Baseline", BM_XmlSpreadRead_Baseline)
        ->Arg(n)
        ->UseManualTime();
  }
  return 0;
}
const int kRegistered = registerPairs();

}  // namespace

BENCHMARK_MAIN();
