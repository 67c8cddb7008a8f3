// SPDX-License-Identifier: Apache-2.0
// Lookups into large JSON objects and arrays: every read by path gives what a
// plain scan of the tree gives (first match among case-folded equal names,
// indices out of range, negative or saturating), on random documents; the
// index takes nothing for small nodes and at most 16 bytes per child for
// large ones; without memory, lookups still answer right.
#include "utils/hux_json_child_index.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_json.h"
#include "json/json_test_support.h"

using hux::JsonReader;
using hux::internal::jsonIndexBytes;
using hux::internal::kJsonIndexMinChildren;

namespace {

// --- The plain scan: path rules applied to the tree as it stands ------------

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool foldedEqual(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
  }
  return b[i] == '\0';
}

const cJSON* scanMember(const cJSON* node, const std::string& name) {
  if ((node->type & 0xFF) != cJSON_Object) return nullptr;
  for (const cJSON* m = node->child; m != nullptr; m = m->next) {
    if (m->string != nullptr && foldedEqual(name, m->string)) return m;
  }
  return nullptr;
}

int scanCount(const cJSON* node) {
  int count = 0;
  for (const cJSON* c = node->child; c != nullptr; c = c->next) ++count;
  return count;
}

const cJSON* scanChild(const cJSON* node, long long index) {
  if (index < 0) return nullptr;
  const cJSON* c = node->child;
  for (; c != nullptr && index > 0; --index) c = c->next;
  return c;
}

// The index text as atoi reads it, clamped to int like the reader does.
long long scanIndex(const std::string& text) {
  long long value = strtoll(text.c_str(), nullptr, 10);
  return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : value);
}

const cJSON* scanPath(const cJSON* root, const std::string& path) {
  const cJSON* current = root;
  size_t begin = 0;
  for (;;) {
    size_t dot = path.find('.', begin);
    bool last = dot == std::string::npos;
    std::string segment = path.substr(begin, last ? std::string::npos : dot - begin);
    std::string name = segment.substr(0, segment.find_first_of("[]"));
    size_t open = segment.rfind('[');
    const cJSON* node = scanMember(current, name);
    if (node != nullptr && open != std::string::npos) {
      long long index = scanIndex(segment.substr(open + 1));
      if (!last && index >= scanCount(node)) return nullptr;
      node = scanChild(node, index);
    }
    if (last || node == nullptr) return node;
    current = node;
    begin = dot + 1;
  }
}

// --- Random documents --------------------------------------------------------

// Deterministic on every standard library: raw mt19937 output only.
class Random {
 public:
  explicit Random(uint32_t seed) : mEngine(seed) {}
  int below(int n) { return static_cast<int>(mEngine() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::mt19937 mEngine;
};

// Few distinct names, in mixed case, so that objects hold many members whose
// names fold to the same text.
std::string randomName(Random& random) {
  static const char* const kNames[] = {"gain", "k", "lut", "a", "b", "offset", "x1", "Sensor"};
  std::string name = kNames[random.below(8)];
  if (random.chance(50)) name += std::to_string(random.below(40));
  for (char& c : name) {
    if (random.chance(30) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// Sizes around the index threshold near the root, small ones deeper down.
int randomSize(Random& random, int depth) {
  static const int kSizes[] = {
      0,   1,  5, kJsonIndexMinChildren - 1, kJsonIndexMinChildren, kJsonIndexMinChildren + 1,
      100, 700};
  return kSizes[random.below(depth == 0 ? 8 : (depth == 1 ? 7 : 3))];
}

void appendValue(Random& random, int depth, std::string& text, std::vector<std::string>& names);

void appendObject(Random& random, int depth, std::string& text, std::vector<std::string>& names) {
  int size = randomSize(random, depth);
  text += "{";
  for (int i = 0; i < size; ++i) {
    std::string name = randomName(random);
    names.push_back(name);
    text += (i ? ", \"" : "\"") + name + "\": ";
    appendValue(random, depth + 1, text, names);
  }
  text += "}";
}

void appendValue(Random& random, int depth, std::string& text, std::vector<std::string>& names) {
  int kind = depth >= 3 ? 0 : random.below(depth == 0 ? 2 : 6);
  if (kind == 0) {
    text += std::to_string(random.below(1000));
  } else if (kind == 1) {
    appendObject(random, depth, text, names);
  } else if (kind == 2) {
    int size = randomSize(random, depth);
    text += "[";
    for (int i = 0; i < size; ++i) {
      if (i) text += ", ";
      appendValue(random, depth + 1, text, names);
    }
    text += "]";
  } else {
    text += "\"s\"";
  }
}

std::string randomIndex(Random& random) {
  static const char* const kOdd[] = {"-1", "-2147483649", "2147483647", "99999999999",
                                     "",   " 3",          "+2",         "7x"};
  if (random.chance(20)) return kOdd[random.below(8)];
  return std::to_string(random.below(760));
}

std::string randomPath(Random& random, const std::vector<std::string>& names) {
  std::string path;
  int segments = 1 + random.below(4);
  for (int s = 0; s < segments; ++s) {
    if (s) path += ".";
    path += random.chance(5)
                ? "missing"
                : names[static_cast<size_t>(random.below(static_cast<int>(names.size())))];
    if (random.chance(45)) path += "[" + randomIndex(random) + "]";
  }
  return path;
}

}  // namespace

int indexedNodes(const cJSON* node) {
  int count = jsonIndexBytes(node) > 0 ? 1 : 0;
  for (const cJSON* c = node->child; c != nullptr; c = c->next) count += indexedNodes(c);
  return count;
}

TEST(JsonChildIndex, ReadsMatchThePlainScanOnRandomDocuments) {
  int resolved = 0;
  int indexed = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    std::vector<std::string> names{"root"};
    std::string text = "{\"root\": ";
    appendObject(random, 0, text, names);
    text += "}";
    JsonReader reader;
    const void* root = reader.load(xamo_test::writeScratchFile("json", "index_random.json", text));
    ASSERT_NE(root, nullptr);
    const cJSON* tree = static_cast<const cJSON*>(root);
    xamo_test::LogCapture quiet;  // the paths that break off write their lines here
    for (int i = 0; i < 4000; ++i) {
      std::string path = "root." + randomPath(random, names);
      if (path.size() >= hux::MAX_PROPPATH_NAME_LEN) continue;
      const cJSON* expected = scanPath(tree, path);
      ASSERT_EQ(JsonReader::getNode(root, path), expected) << path;
      resolved += expected != nullptr;
    }
    indexed += indexedNodes(tree);
  }
  // The paths reach into the documents, not only past them, and go through
  // indices as well as scans.
  EXPECT_GT(resolved, 1000);
  EXPECT_GT(indexed, 20);
}

// Within one large object: every name in every case, first match wins.
TEST(JsonChildIndex, DuplicateNamesFoldedFirstMatchWins) {
  std::string text = "{\"t\": {";
  for (int i = 0; i < 3 * kJsonIndexMinChildren; ++i) {
    std::string name = i % 3 == 0 ? "Dup" : (i % 3 == 1 ? "dUP" : "m" + std::to_string(i));
    text += (i ? ", \"" : "\"") + name + "\": " + std::to_string(i);
  }
  text += ", \"late\": -1, \"LATE\": -2}}";
  JsonReader reader;
  const void* root = reader.load(xamo_test::writeScratchFile("json", "index_dup.json", text));
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* path;
    int expected;
  } cases[] = {{"t.late", -1}, {"t.LATE", -1}, {"t.dup", 0},  {"t.DUP", 0},
               {"t.m95", 95},  {"t.M95", 95},  {"t.m96", -9}, {"t.lat", -9}};
  // Twice: the first pass builds the index, the second reads through it, and
  // in-order guesses land on duplicates and on later members alike.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(JsonReader::getIntSubData(root, c.path, -9), c.expected);
    }
    for (int i = 0; i < 3 * kJsonIndexMinChildren; ++i) {
      int expected = i % 3 == 2 ? i : 0;
      std::string path = i % 3 == 2 ? "t.m" + std::to_string(i) : (i % 3 ? "t.Dup" : "t.dup");
      EXPECT_EQ(JsonReader::getIntSubData(root, path, -9), expected) << path;
    }
  }
}

TEST(JsonChildIndex, SmallNodesTakeNothingLargeOnesAtMost16BytesPerChild) {
  for (int size : {1, kJsonIndexMinChildren - 1, kJsonIndexMinChildren, 1000}) {
    SCOPED_TRACE(size);
    std::string object = "{", array = "[";
    for (int i = 0; i < size; ++i) {
      object += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
      array += (i ? ", " : "") + std::to_string(i);
    }
    JsonReader reader;
    const void* root = reader.load(xamo_test::writeScratchFile(
        "json", "index_bytes.json", "{\"obj\": " + object + "}, \"arr\": " + array + "]}"));
    ASSERT_NE(root, nullptr);
    const auto* obj = static_cast<const cJSON*>(JsonReader::getNode(root, "obj"));
    const auto* arr = static_cast<const cJSON*>(JsonReader::getNode(root, "arr"));
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(jsonIndexBytes(obj), 0u);  // nothing before the first lookup
    std::string last = std::to_string(size - 1);
    EXPECT_EQ(JsonReader::getIntSubData(root, "obj.k" + last, -1), size - 1);
    EXPECT_EQ(JsonReader::getIntSubData(root, "arr[" + last + "]", -1), size - 1);
    // Lookups past the last child reach past the first kJsonIndexMinChildren.
    EXPECT_EQ(JsonReader::getNode(root, "obj.none"), nullptr);
    EXPECT_EQ(JsonReader::getNode(root, "arr[" + std::to_string(size) + "]"), nullptr);
    for (const cJSON* node : {obj, arr}) {
      size_t bytes = jsonIndexBytes(node);
      if (size < kJsonIndexMinChildren) {
        EXPECT_EQ(bytes, 0u);
      } else {
        EXPECT_GT(bytes, 0u);
        EXPECT_LE(bytes, 16u * static_cast<size_t>(size));
      }
    }
  }
}

// The index is built on the first lookup; when its memory cannot be had, that
// lookup and later ones scan, and a later lookup with memory builds it.
TEST(JsonChildIndex, WithoutMemoryLookupsScan) {
  std::string text = "{\"obj\": {";
  for (int i = 0; i < 200; ++i) {
    text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  }
  text += "}, \"arr\": [";
  for (int i = 0; i < 200; ++i) text += (i ? ", " : "") + std::to_string(i);
  text += "]}";
  JsonReader reader;
  const void* root = reader.load(xamo_test::writeScratchFile("json", "index_oom.json", text));
  ASSERT_NE(root, nullptr);
  const auto* obj = static_cast<const cJSON*>(JsonReader::getNode(root, "obj"));
  const auto* arr = static_cast<const cJSON*>(JsonReader::getNode(root, "arr"));
  {
    xamo_test::LogCapture quiet;  // of the count mismatch below
    xamo_test::CjsonAllocationFailure failure(1);
    EXPECT_EQ(JsonReader::getIntSubData(root, "obj.K150", -1), 150);
    EXPECT_EQ(JsonReader::getIntSubData(root, "obj.k200", -1), -1);
    EXPECT_EQ(JsonReader::getIntSubData(root, "arr[150]", -1), 150);
    EXPECT_EQ(JsonReader::getIntSubData(root, "arr[200]", -1), -1);
    int values[2] = {-1, -1};
    EXPECT_EQ(JsonReader::getIntSubArray(root, "arr", values, 2), hux::HUX_ERR_CHECK);
    EXPECT_EQ(jsonIndexBytes(obj), 0u);
    EXPECT_EQ(jsonIndexBytes(arr), 0u);
  }
  EXPECT_EQ(JsonReader::getIntSubData(root, "obj.k150", -1), 150);
  EXPECT_EQ(JsonReader::getIntSubData(root, "arr[150]", -1), 150);
  EXPECT_GT(jsonIndexBytes(obj), 0u);
  EXPECT_GT(jsonIndexBytes(arr), 0u);
}
