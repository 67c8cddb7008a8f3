// SPDX-License-Identifier: Apache-2.0
// JSON reader and writer over the cJSON tree. Path resolution and the
// fixed-count reads walk the tree in place; lookups into large objects and
// arrays go through their child index (json_child_index), the only memory a
// read may take. The integer forms are derived from the double every number
// is held as.
#include "hux/hux_json.h"

#include <cjson/cJSON.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>

#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "utils/hux_json_child_index.h"
#include "utils/hux_json_memory.h"
#include "utils/hux_json_text.h"

namespace hux {

namespace {

const cJSON* asNode(const void* handle) { return static_cast<const cJSON*>(handle); }
cJSON* asMutableNode(const void* handle) {
  return const_cast<cJSON*>(static_cast<const cJSON*>(handle));
}

int kindOf(const cJSON* node) { return node->type & 0xFF; }

// ---------------------------------------------------------------------------
// Property paths
// ---------------------------------------------------------------------------

bool isCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal index as atoi reads it: leading blanks, an optional sign, digits up
// to the first other character; no digits give 0. Saturates instead of
// overflowing.
int parseIndex(const char* text, const char* end) {
  while (text < end && isCBlank(*text)) ++text;
  bool negative = false;
  if (text < end && (*text == '+' || *text == '-')) {
    negative = *text == '-';
    ++text;
  }
  int64_t value = 0;
  for (; text < end && *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Capped at 2^31, so that "-2147483648" still reads exactly.
    if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int>(value);
}

// One segment of a path: a name, then optionally "[index]". The name ends at
// the first bracket; the index follows the last "[" of the segment, so with
// several pairs the last counts and text after "]" is ignored.
struct PathSegment {
  const char* name;
  size_t nameLength;
  bool nameHasNul;  // then no member can have it
  bool hasIndex;
  int index;
  const char* end;  // the "." that ends the segment, or the end of the path
};

// The bytes that end a segment, end its name, or cannot be in a member name.
struct PathBytes {
  bool special[256] = {};
  constexpr PathBytes() {
    for (unsigned char c : {'.', '[', ']', '\0'}) special[c] = true;
  }
};
constexpr PathBytes kPathBytes;

// Reads the segment at `begin` in one pass over its bytes.
PathSegment nextSegment(const char* begin, const char* pathEnd) {
  PathSegment segment{begin, 0, false, false, 0, pathEnd};
  const char* lastOpen = nullptr;
  const char* nameEnd = nullptr;
  const char* at = begin;
  for (; at < pathEnd; ++at) {
    const char c = *at;
    if (!kPathBytes.special[static_cast<unsigned char>(c)]) continue;
    if (c == '.') break;
    if (c == '\0') {
      segment.nameHasNul |= nameEnd == nullptr;
      continue;
    }
    if (nameEnd == nullptr) nameEnd = at;
    if (c == '[') lastOpen = at;
  }
  segment.end = at;
  segment.nameLength = static_cast<size_t>((nameEnd != nullptr ? nameEnd : at) - begin);
  if (lastOpen != nullptr) {
    segment.hasIndex = true;
    segment.index = parseIndex(lastOpen + 1, at);
  }
  return segment;
}

// ---------------------------------------------------------------------------
// Value conversions
// ---------------------------------------------------------------------------

int64_t longValue(const cJSON* node) {
  switch (kindOf(node)) {
    case cJSON_True:
      return 1;
    case cJSON_Number: {
      double value = node->valuedouble;
      if (std::isnan(value)) return 0;
      if (value >= 9223372036854775808.0) return INT64_MAX;
      if (value <= -9223372036854775808.0) return INT64_MIN;
      return static_cast<int64_t>(value);
    }
    default:
      return 0;
  }
}

int intValue(const cJSON* node) {
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(longValue(node))));
}

double doubleValue(const cJSON* node) {
  return kindOf(node) == cJSON_Number ? node->valuedouble : 0.0;
}

// The nearest float, with IEEE overflow to infinity, without the undefined
// behaviour of converting an out-of-range double.
float floatValue(const cJSON* node) {
  double value = doubleValue(node);
  if (std::fabs(value) <= static_cast<double>(FLT_MAX) || std::isnan(value)) {
    return static_cast<float>(value);
  }
  // Halfway between FLT_MAX and 2^128 rounds up to infinity.
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  float limit = std::fabs(value) < kOverflow ? FLT_MAX : INFINITY;
  return value < 0 ? -limit : limit;
}

const char* textValue(const cJSON* node) {
  return kindOf(node) == cJSON_String ? node->valuestring : nullptr;
}

long toLong(const cJSON* node) { return static_cast<long>(longValue(node)); }
const void* toHandle(const cJSON* node) { return node; }

// ---------------------------------------------------------------------------
// Reads shared by the typed operations
// ---------------------------------------------------------------------------

template <typename T, typename Convert>
T readValue(const void* parent, const std::string& nodeName, T defaultValue, Convert convert) {
  HUX_CHECK(parent && !nodeName.empty(), defaultValue);
  const cJSON* node = asNode(JsonReader::getNode(parent, nodeName));
  return node == nullptr ? defaultValue : convert(node);
}

// Takes the first `num` children of `array` into `handles` in one walk;
// false, with `handles` partly filled, when their count is not `num`.
// (A scalar has no children: its `child` is null.)
bool gatherChildren(const cJSON* array, const cJSON** handles, int num) {
  const cJSON* child = array->child;
  for (int i = 0; i < num; ++i, child = child->next) {
    if (child == nullptr) return false;
    handles[i] = child;
  }
  return child == nullptr;
}

// Gathers the children of the node at `nodeName` into `handles`, which holds
// MAX_ARRAY_LEN entries; the child count must equal `num`.
int objectSubArray(const void* parent, const std::string& nodeName, const cJSON** handles,
                   int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0, HUX_ERR_CHECK);
  const cJSON* array = asNode(JsonReader::getNode(parent, nodeName));
  // The count is the walk's own: `size` is `num` exactly when it succeeds.
  const int size = array != nullptr && gatherChildren(array, handles, num) ? num : -1;
  HUX_CHECK(array && num == size, HUX_ERR_CHECK);
  return HUX_OK;
}

template <typename T, typename Convert>
int readArray(const void* parent, const std::string& nodeName, T* values, int num,
              Convert convert) {
  HUX_CHECK(values, HUX_ERR_CHECK);
  const cJSON* handles[MAX_ARRAY_LEN];
  int ret = objectSubArray(parent, nodeName, handles, num);
  if (ret != HUX_OK) {
    HUX_LOG(HUX_PRIO_ERROR, "objectSubArray failed! ret %d", ret);
    return ret;
  }
  for (int i = 0; i < num; ++i) values[i] = convert(handles[i]);
  return HUX_OK;
}

// ---------------------------------------------------------------------------
// Writer helpers
// ---------------------------------------------------------------------------

// Every one of texts[0..num-1] is a text (true for a count of 0 or less).
bool everyTextPresent(const char* const* texts, int num) {
  for (int i = 0; i < num; ++i) {
    if (texts[i] == nullptr) return false;
  }
  return true;
}

// Appends `value` as member `nodeName` of `parent`. A value that could not be
// made (null), or a name that could not be copied, adds nothing.
int attachMember(const void* parent, const std::string& nodeName, cJSON* value) {
  if (value == nullptr || !cJSON_AddItemToObject(asMutableNode(parent), nodeName.c_str(), value)) {
    cJSON_Delete(value);
    HUX_LOG(HUX_PRIO_ERROR, "nodeName %s: no memory for the value!", nodeName.c_str());
    return HUX_ERR_NO_MEMORY;
  }
  return HUX_OK;
}

// cJSON_CreateNumber also stores the value converted to int, which is
// undefined for not-a-number: such a number is made as 0 and then set.
cJSON* makeNumber(double value) {
  if (!std::isnan(value)) return cJSON_CreateNumber(value);
  cJSON* number = cJSON_CreateNumber(0.0);
  if (number != nullptr) number->valuedouble = value;
  return number;
}

// An array node filled with one number per value.
template <typename T>
cJSON* makeNumberArray(const T* values, int num) {
  cJSON* array = cJSON_CreateArray();
  for (int i = 0; array != nullptr && i < num; ++i) {
    cJSON* number = makeNumber(static_cast<double>(values[i]));
    if (number == nullptr || !cJSON_AddItemToArray(array, number)) {
      cJSON_Delete(number);
      cJSON_Delete(array);
      array = nullptr;
    }
  }
  return array;
}

// An array made by `create` from values[0..num-1]; an empty array for a
// count of 0 or less (cJSON's array makers refuse those), and one made
// number by number when a value is not a number.
template <typename T, typename Create>
cJSON* makeArray(const T* values, int num, Create create) {
  if (num <= 0) return cJSON_CreateArray();
  if constexpr (std::is_floating_point<T>::value) {
    for (int i = 0; i < num; ++i) {
      if (std::isnan(values[i])) return makeNumberArray(values, num);
    }
  }
  return create(values, num);
}

}  // namespace

// ---------------------------------------------------------------------------
// JsonReader
// ---------------------------------------------------------------------------

JsonReader::JsonReader() : mRoot(nullptr) {}

JsonReader::~JsonReader() { internal::releaseJsonDocument(static_cast<cJSON*>(mRoot)); }

const void* JsonReader::load(const std::string& jsonFile) {
  HUX_CHECK(!jsonFile.empty(), nullptr);
  FileReader file(jsonFile);
  internal::releaseJsonDocument(static_cast<cJSON*>(mRoot));
  mRoot = nullptr;
  if (file.data == nullptr || file.size <= 0) return nullptr;
  // The buffer holds exactly the file's bytes; it is ours to rewrite.
  mRoot =
      internal::parseJsonDocument(static_cast<char*>(file.data), static_cast<size_t>(file.size));
  return mRoot;
}

const void* JsonReader::getNode(const void* parent, const std::string& propPath) {
  HUX_CHECK(parent && !propPath.empty() && propPath.length() < MAX_PROPPATH_NAME_LEN, nullptr);
  const char* path = propPath.c_str();
  const char* pathEnd = path + propPath.length();
  const cJSON* current = asNode(parent);
  const char* segmentBegin = path;
  for (;;) {
    PathSegment segment = nextSegment(segmentBegin, pathEnd);
    bool isLast = segment.end == pathEnd;
    const cJSON* member =
        segment.nameHasNul ? nullptr
                           : internal::findJsonMember(current, segment.name, segment.nameLength);
    if (isLast) {
      // The last segment fails silently: "not configured" is no error.
      if (member != nullptr && segment.hasIndex) {
        member = internal::jsonChildAt(member, segment.index);
      }
      return member;
    }
    if (member == nullptr) {
      HUX_LOG(HUX_PRIO_ERROR, "propPath %s getObjectItem for %.*s failed!", path,
              static_cast<int>(segment.nameLength), segment.name);
      return nullptr;
    }
    if (segment.hasIndex) {
      int size = internal::countJsonChildren(member);
      if (segment.index >= size) {
        HUX_LOG(HUX_PRIO_ERROR, "propPath %s arrIdx %d is bigger than arrSize %d", path,
                segment.index, size);
        return nullptr;
      }
      const cJSON* item = internal::jsonChildAt(member, segment.index);
      if (item == nullptr) {
        HUX_LOG(HUX_PRIO_ERROR, "propPath %s getArrayItem on idx %d failed!", path, segment.index);
        return nullptr;
      }
      member = item;
    }
    current = member;
    segmentBegin = segment.end + 1;
  }
}

int JsonReader::getIntSubData(const void* parent, const std::string& nodeName, int defaultValue) {
  return readValue(parent, nodeName, defaultValue, intValue);
}

long JsonReader::getLongSubData(const void* parent, const std::string& nodeName,
                                long defaultValue) {
  return readValue(parent, nodeName, defaultValue, toLong);
}

float JsonReader::getFloatSubData(const void* parent, const std::string& nodeName,
                                  float defaultValue) {
  return readValue(parent, nodeName, defaultValue, floatValue);
}

double JsonReader::getDoubleSubData(const void* parent, const std::string& nodeName,
                                    double defaultValue) {
  return readValue(parent, nodeName, defaultValue, doubleValue);
}

const char* JsonReader::getStringSubData(const void* parent, const std::string& nodeName,
                                         const char* defaultValue) {
  return readValue(parent, nodeName, defaultValue, textValue);
}

int JsonReader::getIntSubArray(const void* parent, const std::string& nodeName, int* values,
                               int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0 && num <= MAX_ARRAY_LEN, HUX_ERR_CHECK);
  return readArray(parent, nodeName, values, num, intValue);
}

int JsonReader::getLongSubArray(const void* parent, const std::string& nodeName, long* values,
                                int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0 && num <= MAX_ARRAY_LEN, HUX_ERR_CHECK);
  return readArray(parent, nodeName, values, num, toLong);
}

int JsonReader::getFloatSubArray(const void* parent, const std::string& nodeName, float* values,
                                 int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0 && num <= MAX_ARRAY_LEN, HUX_ERR_CHECK);
  return readArray(parent, nodeName, values, num, floatValue);
}

int JsonReader::getDoubleSubArray(const void* parent, const std::string& nodeName, double* values,
                                  int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0 && num <= MAX_ARRAY_LEN, HUX_ERR_CHECK);
  return readArray(parent, nodeName, values, num, doubleValue);
}

int JsonReader::getStringSubArray(const void* parent, const std::string& nodeName,
                                  const char** values, int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0 && num <= MAX_ARRAY_LEN, HUX_ERR_CHECK);
  return readArray(parent, nodeName, values, num, textValue);
}

int JsonReader::getNodeSubArray(const void* parent, const std::string& nodeName,
                                const void** values, int num) {
  HUX_CHECK(parent && !nodeName.empty() && num > 0 && num < MAX_ARRAY_LEN, HUX_ERR_CHECK);
  return readArray(parent, nodeName, values, num, toHandle);
}

int JsonReader::getStringSubArray(const void* parent, const std::string& nodeName,
                                  std::vector<std::string>& values) {
  HUX_CHECK(parent && !nodeName.empty(), HUX_ERR_CHECK);
  const cJSON* array = asNode(getNode(parent, nodeName));
  HUX_CHECK(array, HUX_ERR_CHECK);
  size_t keptSize = values.size();
  try {
    for (const cJSON* child = array->child; child != nullptr; child = child->next) {
      const char* text = textValue(child);
      values.emplace_back(text != nullptr ? text : "");
    }
  } catch (const std::exception& e) {
    values.resize(keptSize);
    HUX_LOG(HUX_PRIO_ERROR, "nodeName %s copying the texts failed! %s", nodeName.c_str(), e.what());
    return HUX_ERR_CHECK;
  }
  return HUX_OK;
}

// ---------------------------------------------------------------------------
// JsonWriter
// ---------------------------------------------------------------------------

JsonWriter::JsonWriter() : mRoot((internal::prepareJsonAllocator(), cJSON_CreateObject())) {}

JsonWriter::~JsonWriter() { internal::deleteJsonTree(static_cast<cJSON*>(mRoot)); }

const void* JsonWriter::root() const { return mRoot; }

bool JsonWriter::isValidNodeName(const std::string& nodeName) {
  if (nodeName.empty()) return false;
  for (char c : nodeName) {
    bool valid =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!valid) return false;
  }
  return true;
}

int JsonWriter::dump(const std::string& jsonFile) const {
  return internal::writeJsonDocument(mRoot, jsonFile, internal::WriteMode::kTruncate);
}

namespace internal {

int writeJsonDocument(const void* mRoot, const std::string& jsonFile, WriteMode mode) {
  HUX_CHECK(mRoot && !jsonFile.empty(), HUX_ERR_CHECK);
  std::string text;
  try {
    // The byte count must fit the int result.
    if (!renderJsonDocument(static_cast<const cJSON*>(mRoot), text, INT_MAX)) {
      HUX_LOG(HUX_PRIO_ERROR, "dump %s refused! the text would exceed %d bytes", jsonFile.c_str(),
              INT_MAX);
      return 0;  // no bytes written
    }
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "dump %s render failed! %s", jsonFile.c_str(), e.what());
    return 0;  // no bytes written
  }
  return writeFile(jsonFile.c_str(), text.data(), text.size(), mode) ? static_cast<int>(text.size()) : 0;
}

}  // namespace internal

const void* JsonWriter::newNode(const void* parent, const std::string& nodeName) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), nullptr);
  cJSON* object = cJSON_CreateObject();
  return attachMember(parent, nodeName, object) == HUX_OK ? object : nullptr;
}

int JsonWriter::setIntSubNode(const void* parent, const std::string& nodeName, int value) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeNumber(value));
}

int JsonWriter::setLongSubNode(const void* parent, const std::string& nodeName, long value) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeNumber(static_cast<double>(value)));
}

int JsonWriter::setFloatSubNode(const void* parent, const std::string& nodeName, float value) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeNumber(value));
}

int JsonWriter::setDoubleSubNode(const void* parent, const std::string& nodeName, double value) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeNumber(value));
}

int JsonWriter::setStringSubNode(const void* parent, const std::string& nodeName,
                                 const std::string& value) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  return attachMember(parent, nodeName, cJSON_CreateString(value.c_str()));
}

int JsonWriter::setIntSubArray(const void* parent, const std::string& nodeName, const int* values,
                               int num) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  HUX_CHECK(num <= 0 || values, HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeArray(values, num, cJSON_CreateIntArray));
}

int JsonWriter::setLongSubArray(const void* parent, const std::string& nodeName, const long* values,
                                int num) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  HUX_CHECK(num <= 0 || values, HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeNumberArray(values, num));
}

int JsonWriter::setFloatSubArray(const void* parent, const std::string& nodeName,
                                 const float* values, int num) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  HUX_CHECK(num <= 0 || values, HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeArray(values, num, cJSON_CreateFloatArray));
}

int JsonWriter::setDoubleSubArray(const void* parent, const std::string& nodeName,
                                  const double* values, int num) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  HUX_CHECK(num <= 0 || values, HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeArray(values, num, cJSON_CreateDoubleArray));
}

int JsonWriter::setStringSubArray(const void* parent, const std::string& nodeName,
                                  const char** values, int num) {
  HUX_CHECK(parent && !nodeName.empty() && isValidNodeName(nodeName), HUX_ERR_CHECK);
  HUX_CHECK(num <= 0 || values, HUX_ERR_CHECK);
  HUX_CHECK(everyTextPresent(values, num), HUX_ERR_CHECK);
  return attachMember(parent, nodeName, makeArray(values, num, cJSON_CreateStringArray));
}

}  // namespace hux
