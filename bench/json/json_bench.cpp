// SPDX-License-Identifier: Apache-2.0
// JSON reader and writer against the plain cJSON calls that do the same work.
// Loads are also measured for RapidJSON and simdjson, for reference.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hux/hux_json.h"
#include "json/path_document.h"
#include "support/bench_measure.h"

using hux::JsonReader;
using hux::JsonWriter;
using xamo_bench::kCurvePoints;
using xamo_bench::pathDocument;

namespace {

// About 1 MB of tuning parameters: nested objects with numbers, strings and
// number arrays, as a module's configuration file holds them.
std::string configDocument() {
  std::string text = "{\n";
  for (int s = 0; s < 1500; ++s) {
    text += "  \"stage" + std::to_string(s) + "\": {\n";
    text += "    \"name\": \"stage number " + std::to_string(s) + " with some text\",\n";
    text += "    \"enable\": true, \"level\": " + std::to_string(s % 7) + ",\n";
    // std::to_string prints a double with six decimals, so s = 1 gives "0.370000" for gain. The
    // minus sign is put in front of the digits, so stage 0 has the offset "-0", which JSON allows.
    text +=
        "    \"gain\": " + std::to_string(s * 0.37) + ", \"offset\": -" + std::to_string(s) + ",\n";
    text += "    \"curve\": [";
    // The separator goes before every element but the first. The values wrap at 1024: stage 0 has
    // 0, 37, 74 and so on up to 999 at i = 27, then 12 at i = 28.
    for (int i = 0; i < 64; ++i) text += (i ? ", " : "") + std::to_string((i * 37 + s) % 1024);
    text += "],\n    \"weights\": [";
    for (int i = 0; i < 16; ++i) text += (i ? ", " : "") + std::to_string(i * 0.0625 + s);
    text += "]\n  }" + std::string(s + 1 < 1500 ? ",\n" : "\n");
  }
  text += "}\n";
  return text;
}

// Writes the text in binary mode over any earlier file of that name and returns its path.
// Benchmarks that share a name pass the same text, so the order they run in does not matter.
std::string writeBenchFile(const std::string& name, const std::string& text) {
  std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  return path;
}

void BM_PathRead4_Ours(benchmark::State& state) {
  std::string path = writeBenchFile("json_path.json", pathDocument());
  JsonReader reader;
  const void* root = reader.load(path);
  const std::string propPath = "cfg.list[5].param.gain";
  xamo_bench::run(state, [&] {
    benchmark::DoNotOptimize(JsonReader::getIntSubData(root, propPath, -1));
  });
  // The timed body discards its result, so one more read afterwards checks it. Element 5 holds the
  // gain 100 + 5 = 105, and the fallback -1 cannot be mistaken for it.
  if (JsonReader::getIntSubData(root, propPath, -1) != 105) state.SkipWithError("wrong value");
  state.counters["bytes"] = static_cast<double>(pathDocument().size());
}

void BM_PathRead4_Baseline(benchmark::State& state) {
  std::string text = pathDocument();
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  int value = -1;
  xamo_bench::run(state, [&] {
    // cJSON's getters return null for a null parent, so a missing step falls through the chain and
    // one test at the end is enough.
    const cJSON* node = cJSON_GetObjectItem(root, "cfg");
    node = cJSON_GetObjectItem(node, "list");
    node = cJSON_GetArrayItem(node, 5);
    node = cJSON_GetObjectItem(node, "param");
    node = cJSON_GetObjectItem(node, "gain");
    value = node != nullptr ? node->valueint : -1;
    benchmark::DoNotOptimize(value);
  });
  if (value != 105) state.SkipWithError("wrong value");
  cJSON_Delete(root);
}

void BM_StringRead4_Ours(benchmark::State& state) {
  std::string path = writeBenchFile("json_path.json", pathDocument());
  JsonReader reader;
  const void* root = reader.load(path);
  const std::string propPath = "cfg.list[5].param.name";
  xamo_bench::run(state, [&] {
    benchmark::DoNotOptimize(JsonReader::getStringSubData(root, propPath, nullptr));
  });
  const char* text = JsonReader::getStringSubData(root, propPath, nullptr);
  if (text == nullptr || strcmp(text, "stage 5") != 0) state.SkipWithError("wrong value");
}

void BM_StringRead4_Baseline(benchmark::State& state) {
  std::string text = pathDocument();
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  const char* value = nullptr;
  xamo_bench::run(state, [&] {
    const cJSON* node = cJSON_GetObjectItem(root, "cfg");
    node = cJSON_GetObjectItem(node, "list");
    node = cJSON_GetArrayItem(node, 5);
    node = cJSON_GetObjectItem(node, "param");
    node = cJSON_GetObjectItem(node, "name");
    // cJSON_IsString is false for null as well, so a missing member and one of another type both
    // end as nullptr.
    value = cJSON_IsString(node) ? node->valuestring : nullptr;
    benchmark::DoNotOptimize(value);
  });
  // value points into the tree, so it must be compared before cJSON_Delete releases the string.
  if (value == nullptr || strcmp(value, "stage 5") != 0) state.SkipWithError("wrong value");
  cJSON_Delete(root);
}

// The cJSON chain every hand-written read below walks to "cfg.list[5].param".
const cJSON* handParam(const cJSON* root) {
  const cJSON* node = cJSON_GetObjectItem(root, "cfg");
  node = cJSON_GetObjectItem(node, "list");
  node = cJSON_GetArrayItem(node, 5);
  return cJSON_GetObjectItem(node, "param");
}

void BM_FloatRead4_Ours(benchmark::State& state) {
  std::string path = writeBenchFile("json_path.json", pathDocument());
  JsonReader reader;
  const void* root = reader.load(path);
  const std::string propPath = "cfg.list[5].param.ratio";
  xamo_bench::run(state, [&] {
    benchmark::DoNotOptimize(JsonReader::getFloatSubData(root, propPath, -1.0f));
  });
  // 5.25 has an exact binary form, so floats can be compared with != here; another expected value
  // might need a tolerance.
  if (JsonReader::getFloatSubData(root, propPath, -1.0f) != 5.25f) state.SkipWithError("wrong");
}

void BM_FloatRead4_Baseline(benchmark::State& state) {
  std::string text = pathDocument();
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  float value = -1.0f;
  xamo_bench::run(state, [&] {
    const cJSON* node = cJSON_GetObjectItem(handParam(root), "ratio");
    value = cJSON_IsNumber(node) ? static_cast<float>(node->valuedouble) : -1.0f;
    benchmark::DoNotOptimize(value);
  });
  if (value != 5.25f) state.SkipWithError("wrong value");
  cJSON_Delete(root);
}

// Checks the curve that pathDocument writes into element 5: k * 64 + 5 runs from 5 through 69 up
// to 965 for the 16 points. An untouched array of zeros fails at the first value, so a read that
// fills nothing is noticed.
bool isExpectedCurve(const int* values) {
  for (int k = 0; k < kCurvePoints; ++k) {
    if (values[k] != k * 64 + 5) return false;
  }
  return true;
}

void BM_ArrayRead16_Ours(benchmark::State& state) {
  std::string path = writeBenchFile("json_path.json", pathDocument());
  JsonReader reader;
  const void* root = reader.load(path);
  const std::string propPath = "cfg.list[5].param.curve";
  int values[kCurvePoints] = {};
  int ret = -1;
  xamo_bench::run(state, [&] {
    ret = JsonReader::getIntSubArray(root, propPath, values, kCurvePoints);
    benchmark::DoNotOptimize(values);
  });
  if (ret != 0 || !isExpectedCurve(values)) state.SkipWithError("wrong values");
}

// As a careful caller writes it: the count checked, then one walk of the
// elements.
void BM_ArrayRead16_Baseline(benchmark::State& state) {
  std::string text = pathDocument();
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  int values[kCurvePoints] = {};
  int ret = -1;
  xamo_bench::run(state, [&] {
    const cJSON* array = cJSON_GetObjectItem(handParam(root), "curve");
    // Reset on each call, so a failure in the last call cannot hide behind a 0 left by an earlier
    // one.
    ret = -1;
    // The count has to match before the walk, since the loop writes to values without a bound of
    // its own. A null array counts as size 0 and leaves ret at -1.
    if (cJSON_GetArraySize(array) == kCurvePoints) {
      int i = 0;
      const cJSON* element = nullptr;
      // cJSON keeps array elements in a linked list. This follows it once, whereas
      // cJSON_GetArrayItem for each index would start again from the head.
      cJSON_ArrayForEach(element, array) values[i++] = element->valueint;
      ret = 0;
    }
    benchmark::DoNotOptimize(values);
  });
  if (ret != 0 || !isExpectedCurve(values)) state.SkipWithError("wrong values");
  cJSON_Delete(root);
}

// One object of `members` numbers: the shape of a large table.
std::string largeObjectDocument(int members) {
  std::string text = "{\"obj\": {";
  for (int i = 0; i < members; ++i) {
    // For two members the result is {"obj": {"k0": 0, "k1": 1}}. The comma goes in front of the
    // key, so the last member needs no special case, and 0 members give an empty object.
    text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  }
  return text + "}}\n";
}

void timeReaderLoad(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    // A new reader per iteration puts its construction and destruction into the measured load. The
    // callers write the file while evaluating the path argument, before the loop starts.
    JsonReader reader;
    benchmark::DoNotOptimize(reader.load(path));
  }
}

// Reads the whole file into a fresh heap buffer of `padding` bytes more,
// then hands its bytes to `parse`, which releases the tree.
template <typename Parse>
void timeReadAndParse(benchmark::State& state, const std::string& path, size_t padding,
                      Parse parse) {
  for (auto _ : state) {
    FILE* file = fopen(path.c_str(), "rb");
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    rewind(file);
    char* bytes = static_cast<char*>(malloc(static_cast<size_t>(size) + padding));
    size_t got = fread(bytes, 1, static_cast<size_t>(size), file);
    fclose(file);
    // parse must be done with the bytes when it returns, as the buffer is freed next. A tree that
    // points into the input has to be released inside the callback.
    parse(bytes, got);
    free(bytes);
  }
}

void timeCjsonLoad(benchmark::State& state, const std::string& path) {
  timeReadAndParse(state, path, 0, [](const char* bytes, size_t size) {
    cJSON* root = cJSON_ParseWithLength(bytes, size);
    benchmark::DoNotOptimize(root);
    cJSON_Delete(root);
  });
}

void BM_Load1MB_Ours(benchmark::State& state) {
  timeReaderLoad(state, writeBenchFile("json_load.json", configDocument()));
}

void BM_Load1MB_Baseline(benchmark::State& state) {
  timeCjsonLoad(state, writeBenchFile("json_load.json", configDocument()));
}

// References: a DOM of each parser, made and released per load as a reader
// makes its document.
void BM_Load1MB_RefRapidJson(benchmark::State& state) {
  timeReadAndParse(state, writeBenchFile("json_load.json", configDocument()), 0,
                   [&state](const char* bytes, size_t size) {
                     rapidjson::Document document;
                     document.Parse(bytes, size);
                     if (document.HasParseError()) state.SkipWithError("parse error");
                     benchmark::DoNotOptimize(document.IsObject());
                   });
}

void BM_Load1MB_RefSimdjson(benchmark::State& state) {
  // simdjson may read past the end of the input in wide blocks, so the buffer must have
  // SIMDJSON_PADDING spare bytes behind the text.
  timeReadAndParse(state, writeBenchFile("json_load.json", configDocument()),
                   simdjson::SIMDJSON_PADDING, [&state](const char* bytes, size_t size) {
                     simdjson::dom::parser parser;
                     simdjson::dom::element root;
                     // false tells simdjson that the padding is already there. With true it could
                     // copy the input into a padded buffer of its own, adding work to the measured
                     // load.
                     if (parser.parse(bytes, size, false).get(root) != simdjson::SUCCESS) {
                       state.SkipWithError("parse error");
                     }
                     benchmark::DoNotOptimize(root);
                   });
}

void BM_LoadLargeObject_Ours(benchmark::State& state) {
  timeReaderLoad(state, writeBenchFile("json_load_large.json", largeObjectDocument(100000)));
}

void BM_LoadLargeObject_Baseline(benchmark::State& state) {
  timeCjsonLoad(state, writeBenchFile("json_load_large.json", largeObjectDocument(100000)));
}

// A writer document of about 1 MB of text, built as modules record their
// parameters.
void fillWriter(JsonWriter& writer) {
  int curve[64];
  float weights[16];
  for (int s = 0; s < 1600; ++s) {
    // The returned node is the handle for the stage; the static setters below find their target
    // through it, not through writer.
    const void* stage = JsonWriter::newNode(writer.root(), "stage" + std::to_string(s));
    JsonWriter::setStringSubNode(stage, "name", "stage number " + std::to_string(s));
    JsonWriter::setIntSubNode(stage, "level", s % 7);
    JsonWriter::setDoubleSubNode(stage, "gain", s * 0.37);
    JsonWriter::setFloatSubNode(stage, "ratio", static_cast<float>(s) / 3.0f);
    // Beyond the range of a 32-bit int, so the value goes through the long setter; it is below
    // 2^53, so a double could hold it exactly too.
    JsonWriter::setLongSubNode(stage, "timestamp", 1700000000000L + s);
    for (int i = 0; i < 64; ++i) curve[i] = (i * 37 + s) % 1024;
    for (int i = 0; i < 16; ++i) weights[i] = static_cast<float>(i) * 0.1f + static_cast<float>(s);
    JsonWriter::setIntSubArray(stage, "curve", curve, 64);
    JsonWriter::setFloatSubArray(stage, "weights", weights, 16);
  }
}

void BM_Dump1MB_Ours(benchmark::State& state) {
  JsonWriter writer;
  fillWriter(writer);
  std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/json_dump_ours.json";
  int bytes = 0;
  for (auto _ : state) {
    bytes = writer.dump(path);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = bytes;
}

void BM_Dump1MB_Baseline(benchmark::State& state) {
  JsonWriter writer;
  fillWriter(writer);
  // Prints a tree filled by the same fillWriter, so both sides write out the same data. The cast
  // holds as long as root() hands out a cJSON node.
  const cJSON* root = static_cast<const cJSON*>(writer.root());
  std::string path = std::string(XAMO_BENCH_WORK_DIR) + "/json_dump_baseline.json";
  size_t bytes = 0;
  for (auto _ : state) {
    char* text = cJSON_Print(root);
    bytes = strlen(text);
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(text, 1, bytes, file);
    fclose(file);
    // cJSON_Print hands ownership to the caller; free matches cJSON's default allocator, and might
    // not if other hooks were installed.
    free(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_PathRead4_Ours);
BENCHMARK(BM_PathRead4_Baseline);
BENCHMARK(BM_StringRead4_Ours);
BENCHMARK(BM_StringRead4_Baseline);
BENCHMARK(BM_FloatRead4_Ours);
BENCHMARK(BM_FloatRead4_Baseline);
BENCHMARK(BM_ArrayRead16_Ours);
BENCHMARK(BM_ArrayRead16_Baseline);
// Loads and dumps touch files, so they are timed by wall clock; the reads above work on documents
// already in memory and keep the default CPU time.
BENCHMARK(BM_Load1MB_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load1MB_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load1MB_RefRapidJson)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load1MB_RefSimdjson)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargeObject_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargeObject_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump1MB_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump1MB_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
