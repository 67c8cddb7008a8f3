// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes loaded by JsonReader (read into a buffer of exactly their
// size, so any read past the end faults), then path reads, array reads and
// conversions from every node of the tree. The first bytes of the input also
// serve as a path, so paths of every shape reach the resolver.
#include <cjson/cJSON.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hux/hux_json.h"
#include "xamolog/xamolog.h"

using hux::JsonReader;

namespace {

void discardLine(void*, int, const char*, const char*) {}

// Reads every kind of value at `path` below `node`; the results only have to
// be computed without a fault.
void readAll(const void* node, const std::string& path, int childCount) {
  volatile double sink = 0;
  sink = sink + JsonReader::getIntSubData(node, path, -1);
  sink = sink + static_cast<double>(JsonReader::getLongSubData(node, path, -1));
  sink = sink + JsonReader::getFloatSubData(node, path, -1.0f);
  sink = sink + JsonReader::getDoubleSubData(node, path, -1.0);
  const char* text = JsonReader::getStringSubData(node, path, nullptr);
  if (text != nullptr) sink = sink + static_cast<double>(strlen(text));
  const void* target = JsonReader::getNode(node, path);
  if (target != nullptr && childCount > 0 && childCount <= hux::MAX_ARRAY_LEN) {
    int ints[hux::MAX_ARRAY_LEN];
    long longs[hux::MAX_ARRAY_LEN];
    float floats[hux::MAX_ARRAY_LEN];
    double doubles[hux::MAX_ARRAY_LEN];
    const char* texts[hux::MAX_ARRAY_LEN];
    const void* handles[hux::MAX_ARRAY_LEN];
    JsonReader::getIntSubArray(node, path, ints, childCount);
    JsonReader::getLongSubArray(node, path, longs, childCount);
    JsonReader::getFloatSubArray(node, path, floats, childCount);
    JsonReader::getDoubleSubArray(node, path, doubles, childCount);
    JsonReader::getNodeSubArray(node, path, handles, childCount);
    // The texts are only filled in when the read succeeds.
    if (JsonReader::getStringSubArray(node, path, texts, childCount) == 0) {
      for (int i = 0; i < childCount; ++i) {
        if (texts[i] != nullptr) sink = sink + static_cast<double>(strlen(texts[i]));
      }
    }
  }
  std::vector<std::string> strings;
  JsonReader::getStringSubArray(node, path, strings);
}

int countChildren(const cJSON* node) {
  int count = 0;
  for (const cJSON* child = node->child; child != nullptr; child = child->next) ++count;
  return count;
}

}  // namespace


// The input goes through a file so that JsonReader::load reads it as it reads
// any configuration: FileReader's buffer holds exactly the input's bytes.
const std::string& inputFile() {
  static const std::string path = [] {
    const char* dir = getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/json_reader_fuzzer." +
           std::to_string(getpid()) + ".json";
  }();
  return path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xamolog_set_sink(&discardLine, nullptr);
  inputFile();  // built before the handler below is registered, so it outlives it
  atexit([] { remove(inputFile().c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(inputFile().c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  fclose(file);

  JsonReader reader;
  const cJSON* root = static_cast<const cJSON*>(reader.load(inputFile()));
  if (root == nullptr) return 0;

  std::string rawPath(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
  readAll(root, rawPath, 2);
  readAll(root, rawPath.substr(0, 255), 1);

  // Every node, breadth-first, with paths built from its children's names.
  std::vector<const cJSON*> pending{root};
  for (size_t next = 0; next < pending.size() && next < 2000; ++next) {
    const cJSON* node = pending[next];
    int index = 0;
    for (const cJSON* child = node->child; child != nullptr; child = child->next, ++index) {
      pending.push_back(child);
      int grandChildren = countChildren(child);
      std::string name = child->string != nullptr ? child->string : "";
      readAll(node, name, grandChildren);
      readAll(node, name + "[" + std::to_string(index) + "]", 1);
      readAll(node, name + ".x", 0);
      readAll(node, name + "[0]." + name, 1);
      readAll(node, name + "[-1].a", 0);
      readAll(node, "[" + std::to_string(index) + "]", 0);
    }
    readAll(node, "a", 0);
    readAll(node, "a.b[1]", 0);
  }
  return 0;
}
