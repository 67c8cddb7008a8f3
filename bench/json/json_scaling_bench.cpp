// SPDX-License-Identifier: Apache-2.0
// How the cost of a JSON read by path grows with the size of the object or
// array it goes into, against the growth of a std::unordered_map lookup over
// the same keys. BM_<Name>_Ours/<n> reads the children of a document of n
// children, one read per iteration, and BM_<Name>_Baseline/<n> looks the same
// keys up in the same order in an unordered_map (member names as strings,
// element positions as ints). Each pair is judged on growth: its ratio at n
// over its ratio at n = 100, on cycles estimated from simulated caches (see
// docs/benchmarks.md). The reads go over every child in document order
// (Read) or spread over the whole node, child i * 7919 mod n (Spread). Each
// read formats its path or key, as a caller looping over a table does. The
// first read, which builds the child index, happens before the timing.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "hux/hux_json.h"
#include "support/bench_measure.h"

using hux::JsonReader;

namespace {

enum class Shape { kMembers, kElements };

// {"obj": {"k0": 0, "k1": 1, ...}} or {"lut": [0, 1, ...]}
std::string documentText(Shape shape, int n) {
  std::string text = shape == Shape::kMembers ? "{\"obj\": {" : "{\"lut\": [";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    if (shape == Shape::kMembers) text += "\"k" + std::to_string(i) + "\": ";
    text += std::to_string(i);
  }
  text += shape == Shape::kMembers ? "}}\n" : "]}\n";
  return text;
}

std::string writeDocument(Shape shape, int n) {
  std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/json_scaling_" +
                     (shape == Shape::kMembers ? "members_" : "elements_") + std::to_string(n) +
                     ".json";
  std::string text = documentText(shape, n);
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  return path;
}

struct LoadedDocument {
  JsonReader reader;
  const void* root = nullptr;
};

// Sets `path` to the path of child `i` in place ("obj.k<i>" or "lut[<i>]"),
// as a caller looping over a table makes it.
void setChildPath(std::string& path, Shape shape, int i) {
  char digits[16];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, i);
  path.assign(shape == Shape::kMembers ? "obj.k" : "lut[");
  path.append(digits, end.ptr);
  if (shape == Shape::kElements) path += ']';
}

const LoadedDocument& loadedDocument(Shape shape, int n) {
  static std::map<std::pair<Shape, int>, std::unique_ptr<LoadedDocument>> cache;
  std::unique_ptr<LoadedDocument>& entry = cache[{shape, n}];
  if (!entry) {
    entry = std::make_unique<LoadedDocument>();
    entry->root = entry->reader.load(writeDocument(shape, n));
    std::string last;
    setChildPath(last, shape, n - 1);
    JsonReader::getIntSubData(entry->root, last, -1);
  }
  return *entry;
}

// Coprime with every n measured (powers of ten): the reads visit every
// child, far apart.
constexpr int kSpreadStride = 7919;

void readChildren(benchmark::State& state, Shape shape, int stride) {
  const int n = static_cast<int>(state.range(0));
  const LoadedDocument& document = loadedDocument(shape, n);
  std::string path;
  int i = 0;
  long mismatches = 0;
  xamo_bench::run(state, [&] {
    setChildPath(path, shape, i);
    mismatches += JsonReader::getIntSubData(document.root, path, -1) != i;
    i = (i + stride) % n;
  });
  if (mismatches != 0) state.SkipWithError("wrong value");
}

void lookUpMembers(benchmark::State& state, int stride) {
  const int n = static_cast<int>(state.range(0));
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < n; ++i) map.emplace("k" + std::to_string(i), i);
  std::string key;
  char digits[16];
  int i = 0;
  long mismatches = 0;
  xamo_bench::run(state, [&] {
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, i);
    key.assign("k");
    key.append(digits, end.ptr);
    auto found = map.find(key);
    mismatches += found == map.end() || found->second != i;
    i = (i + stride) % n;
  });
  if (mismatches != 0) state.SkipWithError("wrong value");
}

void lookUpElements(benchmark::State& state, int stride) {
  const int n = static_cast<int>(state.range(0));
  std::unordered_map<int, int> map;
  for (int i = 0; i < n; ++i) map.emplace(i, i);
  int i = 0;
  long mismatches = 0;
  xamo_bench::run(state, [&] {
    auto found = map.find(i);
    mismatches += found == map.end() || found->second != i;
    benchmark::DoNotOptimize(found);
    i = (i + stride) % n;
  });
  if (mismatches != 0) state.SkipWithError("wrong value");
}

void BM_JsonMemberRead_Ours(benchmark::State& state) { readChildren(state, Shape::kMembers, 1); }
void BM_JsonMemberRead_Baseline(benchmark::State& state) { lookUpMembers(state, 1); }
void BM_JsonElementRead_Ours(benchmark::State& state) { readChildren(state, Shape::kElements, 1); }
void BM_JsonElementRead_Baseline(benchmark::State& state) { lookUpElements(state, 1); }
void BM_JsonMemberSpread_Ours(benchmark::State& state) {
  readChildren(state, Shape::kMembers, kSpreadStride);
}
void BM_JsonMemberSpread_Baseline(benchmark::State& state) { lookUpMembers(state, kSpreadStride); }
void BM_JsonElementSpread_Ours(benchmark::State& state) {
  readChildren(state, Shape::kElements, kSpreadStride);
}
void BM_JsonElementSpread_Baseline(benchmark::State& state) {
  lookUpElements(state, kSpreadStride);
}

int registerPairs() {
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } benchmarks[] = {
      {"BM_JsonMemberRead_Ours", BM_JsonMemberRead_Ours},
      {"BM_JsonMemberRead_Baseline", BM_JsonMemberRead_Baseline},
      {"BM_JsonElementRead_Ours", BM_JsonElementRead_Ours},
      {"BM_JsonElementRead_Baseline", BM_JsonElementRead_Baseline},
      {"BM_JsonMemberSpread_Ours", BM_JsonMemberSpread_Ours},
      {"BM_JsonMemberSpread_Baseline", BM_JsonMemberSpread_Baseline},
      {"BM_JsonElementSpread_Ours", BM_JsonElementSpread_Ours},
      {"BM_JsonElementSpread_Baseline", BM_JsonElementSpread_Baseline},
  };
  for (int n : {100, 1000, 10000, 100000}) {
    for (const auto& b : benchmarks) benchmark::RegisterBenchmark(b.name, b.run)->Arg(n);
  }
  return 0;
}
const int kRegistered = registerPairs();

}  // namespace

BENCHMARK_MAIN();
