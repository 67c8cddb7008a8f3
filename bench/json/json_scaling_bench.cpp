// SPDX-License-Identifier: Apache-2.0
// How the cost of a JSON read by path grows with the size of the object or
// array it goes into. BM_<Name>_Ours/<n> reads every member (or element) of a
// document of n children in document order, one read per iteration; its
// BM_<Name>_Baseline/<n> does the same in a document of 100 children, so the
// ratio is the per-read time at n over the per-read time at n = 100. Each
// read formats its path, as a caller looping over a table does. The first
// read, which builds the child index, happens before the timing.
//
// BM_JsonMemberSpread_Ours/<n> reads the members of the object of n members
// in an order spread over the whole object (a stride coprime with n), and
// BM_JsonMemberSpread_Baseline/<n> looks the same keys up in the same order
// in a std::unordered_map<std::string, int>: judged on growth, the ratio at
// n over the ratio at n = 100.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "hux/hux_json.h"

using hux::JsonReader;

namespace {

constexpr int kBaselineChildren = 100;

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

void readEveryChild(benchmark::State& state, Shape shape, int n) {
  const LoadedDocument& document = loadedDocument(shape, n);
  std::string path;
  int i = 0;
  long mismatches = 0;
  for (auto _ : state) {
    setChildPath(path, shape, i);
    int value = JsonReader::getIntSubData(document.root, path, -1);
    mismatches += value != i;
    if (++i == n) i = 0;
  }
  if (mismatches != 0) state.SkipWithError("wrong value");
}

void BM_JsonMemberRead_Ours(benchmark::State& state) {
  readEveryChild(state, Shape::kMembers, static_cast<int>(state.range(0)));
}
void BM_JsonMemberRead_Baseline(benchmark::State& state) {
  readEveryChild(state, Shape::kMembers, kBaselineChildren);
}
void BM_JsonElementRead_Ours(benchmark::State& state) {
  readEveryChild(state, Shape::kElements, static_cast<int>(state.range(0)));
}
void BM_JsonElementRead_Baseline(benchmark::State& state) {
  readEveryChild(state, Shape::kElements, kBaselineChildren);
}

// Coprime with every n measured (powers of ten): the reads visit every
// child, far apart.
constexpr int kSpreadStride = 7919;

void BM_JsonMemberSpread_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const LoadedDocument& document = loadedDocument(Shape::kMembers, n);
  std::string path;
  int i = 0;
  long mismatches = 0;
  for (auto _ : state) {
    setChildPath(path, Shape::kMembers, i);
    mismatches += JsonReader::getIntSubData(document.root, path, -1) != i;
    i = (i + kSpreadStride) % n;
  }
  if (mismatches != 0) state.SkipWithError("wrong value");
}

void BM_JsonMemberSpread_Baseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < n; ++i) map.emplace("k" + std::to_string(i), i);
  std::string key;
  char digits[16];
  int i = 0;
  long mismatches = 0;
  for (auto _ : state) {
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, i);
    key.assign("k");
    key.append(digits, end.ptr);
    auto found = map.find(key);
    mismatches += found == map.end() || found->second != i;
    i = (i + kSpreadStride) % n;
  }
  if (mismatches != 0) state.SkipWithError("wrong value");
}

int registerPairs() {
  for (int n : {100, 1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("BM_JsonMemberSpread_Ours", BM_JsonMemberSpread_Ours)->Arg(n);
    benchmark::RegisterBenchmark("BM_JsonMemberSpread_Baseline", BM_JsonMemberSpread_Baseline)
        ->Arg(n);
    benchmark::RegisterBenchmark("BM_JsonMemberRead_Ours", BM_JsonMemberRead_Ours)->Arg(n);
    benchmark::RegisterBenchmark("BM_JsonMemberRead_Baseline", BM_JsonMemberRead_Baseline)->Arg(n);
    benchmark::RegisterBenchmark("BM_JsonElementRead_Ours", BM_JsonElementRead_Ours)->Arg(n);
    benchmark::RegisterBenchmark("BM_JsonElementRead_Baseline", BM_JsonElementRead_Baseline)
        ->Arg(n);
  }
  return 0;
}
const int kRegistered = registerPairs();

}  // namespace

BENCHMARK_MAIN();
