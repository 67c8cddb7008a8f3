// SPDX-License-Identifier: Apache-2.0
// A writer fed random member names and values; its text, parsed back by
// cJSON, must hold the same members in the same order with the same values
// (numbers within the precision of their text form), and refused names must
// leave the tree unchanged.
#include <cjson/cJSON.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hux/hux_json.h"
#include "utils/hux_json_text.h"
#include "xamolog/xamolog.h"

using hux::JsonWriter;

namespace {

// Builds a JSON tree through JsonWriter alongside an Expected model of it, and aborts when the two
// disagree. Each step picks an object made so far, the root included, and addMember tries to add
// one random member to both sides, checking the writer's answer against validName. The finished
// tree is rendered to text, parsed by cJSON and walked in step with the model by matches. The
// objects list ties each writer node to its model counterpart and grows as nested objects are
// made.
void discardLine(void*, int, const char*, const char*) {}

// What the writer should hold, built alongside it.
struct Expected {
  // Selects which of the fields below is meaningful. It has no default, so it must be set before
  // matches sees the entry.
  enum Kind { kNumber, kString, kNumbers, kStrings, kObject } kind;
  std::string name;
  double number = 0;
  std::string text;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  // Held by pointer so that an Expected keeps its address when this vector grows; the objects list
  // stores raw pointers to nested entries.
  std::vector<std::unique_ptr<Expected>> members;  // kObject
};

// States the name rule the writer is held to: at least one character, all of them ASCII letters,
// digits or underscores. "a_1" passes, while an empty name, "a.b" and "a[0]" must be refused.
bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Mostly valid names, sometimes arbitrary bytes.
std::string pickName(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.ConsumeRandomLengthString(8);
  static constexpr char kChars[] = "abcXYZ019_";
  std::string name;
  size_t length = input.ConsumeIntegralInRange<size_t>(1, 6);
  for (size_t i = 0; i < length; ++i) {
    // sizeof counts the terminating NUL, so for these ten characters the last index is 11 - 2 = 9.
    name += kChars[input.ConsumeIntegralInRange<size_t>(0, sizeof(kChars) - 2)];
  }
  return name;
}

double pickDouble(FuzzedDataProvider& input) {
  static constexpr double kSpecial[] = {NAN,     INFINITY,    -INFINITY,    -0.0, DBL_MIN,
                                        DBL_MAX, DBL_EPSILON, 2147483647.5, 1e60, 1e-6};
  switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return input.ConsumeFloatingPoint<double>();
    case 4:
      // The upper bound 9 must follow the length of kSpecial, which has ten entries.
      return kSpecial[input.ConsumeIntegralInRange<size_t>(0, 9)];
    case 1:
      return static_cast<double>(input.ConsumeIntegral<int32_t>());
    case 2:
      return input.ConsumeFloatingPointInRange<double>(-2e9, 2e9);
    default:
      // Values from 0 to 1e-5 leave at most two significant digits when written with six decimals,
      // which exercises the absolute part of the tolerance in sameNumber.
      return input.ConsumeProbability<double>() * 1e-5;
  }
}

// The text form keeps integers exact; "%f" keeps six decimals and "%e" seven
// significant digits.
bool sameNumber(const cJSON* node, double expected) {
  // JSON has no form for NaN or infinity, so the writer is expected to store null for them.
  if (!std::isfinite(expected)) return cJSON_IsNull(node);
  if (!cJSON_IsNumber(node)) return false;
  double got = node->valuedouble;
  // Below magnitude 1 the allowance is absolute, half a unit of the sixth decimal; above it grows
  // with the value, matching seven significant digits. For 2000 it is about 0.001. The small
  // excess over 5e-7 leaves room for floating-point rounding.
  double tolerance = 5.0000001e-7 * std::fmax(1.0, std::fabs(expected));
  return std::fabs(got - expected) <= tolerance;
}

// Declared early because matches and matchesObject call each other for nested objects.
bool matches(const cJSON* node, const Expected& expected);

bool matchesObject(const cJSON* object, const Expected& expected) {
  if (!cJSON_IsObject(object)) return false;
  const cJSON* member = object->child;
  for (const std::unique_ptr<Expected>& want : expected.members) {
    // Members are paired by position, not looked up by name, so order is checked and two members
    // sharing a name must both survive. The null test comes first because the parsed object may
    // have run out of members.
    if (member == nullptr || member->string == nullptr || want->name != member->string ||
        !matches(member, *want)) {
      return false;
    }
    member = member->next;
  }
  // Anything left over is a member the model never recorded.
  return member == nullptr;
}

bool matches(const cJSON* node, const Expected& expected) {
  switch (expected.kind) {
    case Expected::kNumber:
      return sameNumber(node, expected.number);
    case Expected::kString:
      return cJSON_IsString(node) && expected.text == node->valuestring;
    case Expected::kNumbers: {
      if (!cJSON_IsArray(node) ||
          cJSON_GetArraySize(node) != static_cast<int>(expected.numbers.size()))
        return false;
      // The sizes were found equal above, so element is not null for any value the loop compares.
      const cJSON* element = node->child;
      for (double want : expected.numbers) {
        if (!sameNumber(element, want)) return false;
        element = element->next;
      }
      return true;
    }
    case Expected::kStrings: {
      if (!cJSON_IsArray(node) ||
          cJSON_GetArraySize(node) != static_cast<int>(expected.texts.size()))
        return false;
      const cJSON* element = node->child;
      for (const std::string& want : expected.texts) {
        if (!cJSON_IsString(element) || want != element->valuestring) return false;
        element = element->next;
      }
      return true;
    }
    case Expected::kObject:
      return matchesObject(node, expected);
  }
  return false;
}

// Adds one random member to `parent` / `model`; returns a new object when one
// was made, for later members to go into.
Expected* addMember(FuzzedDataProvider& input, const void* parent, Expected& model,
                    std::vector<std::pair<const void*, Expected*>>& objects) {
  std::string name = pickName(input);
  bool valid = validName(name);
  auto member = std::make_unique<Expected>();
  member->name = name;
  int status = -1;
  // Drawn for every kind, though only the arrays use it. At -1 or 0 the fill loops add nothing and
  // the model holds an empty array, yet the count is passed on as it is, so a valid name must
  // still yield status 0 and an empty array.
  int count = input.ConsumeIntegralInRange<int>(-1, 5);
  switch (input.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: {
      int value = input.ConsumeIntegral<int>();
      member->kind = Expected::kNumber;
      member->number = value;
      status = JsonWriter::setIntSubNode(parent, name, value);
      break;
    }
    case 1: {
      long value = input.ConsumeIntegral<long>();
      member->kind = Expected::kNumber;
      // A 64-bit long beyond 2^53 may round here: 9007199254740993 becomes 9007199254740992. The
      // parsed side is a double too, so both are compared in the same form.
      member->number = static_cast<double>(value);
      status = JsonWriter::setLongSubNode(parent, name, value);
      break;
    }
    case 2: {
      float value = input.ConsumeFloatingPoint<float>();
      member->kind = Expected::kNumber;
      member->number = value;
      status = JsonWriter::setFloatSubNode(parent, name, value);
      break;
    }
    case 3: {
      double value = pickDouble(input);
      member->kind = Expected::kNumber;
      member->number = value;
      status = JsonWriter::setDoubleSubNode(parent, name, value);
      break;
    }
    case 4: {
      std::string value = input.ConsumeRandomLengthString(24);
      member->kind = Expected::kString;
      member->text = value.c_str();  // up to the first NUL
      status = JsonWriter::setStringSubNode(parent, name, value);
      break;
    }
    case 5: {
      std::vector<int> values;
      for (int i = 0; i < count; ++i) values.push_back(input.ConsumeIntegral<int>());
      member->kind = Expected::kNumbers;
      member->numbers.assign(values.begin(), values.end());
      status = JsonWriter::setIntSubArray(parent, name, values.data(), count);
      break;
    }
    case 6: {
      std::vector<long> values;
      for (int i = 0; i < count; ++i) values.push_back(input.ConsumeIntegral<long>());
      member->kind = Expected::kNumbers;
      for (long v : values) member->numbers.push_back(static_cast<double>(v));
      status = JsonWriter::setLongSubArray(parent, name, values.data(), count);
      break;
    }
    case 7: {
      std::vector<float> values;
      for (int i = 0; i < count; ++i) values.push_back(input.ConsumeFloatingPoint<float>());
      member->kind = Expected::kNumbers;
      member->numbers.assign(values.begin(), values.end());
      status = JsonWriter::setFloatSubArray(parent, name, values.data(), count);
      break;
    }
    case 8: {
      std::vector<double> values;
      for (int i = 0; i < count; ++i) values.push_back(pickDouble(input));
      member->kind = Expected::kNumbers;
      member->numbers = values;
      status = JsonWriter::setDoubleSubArray(parent, name, values.data(), count);
      break;
    }
    default: {
      if (input.ConsumeBool()) {
        const void* node = JsonWriter::newNode(parent, name);
        // newNode reports a refused name by returning null rather than a status, so it is checked
        // here and both outcomes return before the status check at the end.
        if ((node != nullptr) != valid) abort();
        if (node == nullptr) return nullptr;
        member->kind = Expected::kObject;
        // Taken before the move below empties member; the entry itself stays where it is on the
        // heap.
        Expected* made = member.get();
        model.members.push_back(std::move(member));
        objects.emplace_back(node, made);
        return made;
      }
      std::vector<std::string> owned;
      std::vector<const char*> values;
      // All strings are stored before any c_str() is taken, since growing owned could move short
      // strings and leave earlier pointers dangling.
      for (int i = 0; i < count; ++i) owned.push_back(input.ConsumeRandomLengthString(8));
      for (const std::string& text : owned) {
        values.push_back(text.c_str());
        member->texts.push_back(text.c_str());
      }
      member->kind = Expected::kStrings;
      status = JsonWriter::setStringSubArray(parent, name, values.data(), count);
      break;
    }
  }
  // Setters must return 0 for a valid name and 3 for a refused one. A refused member never enters
  // the model, so if the writer had added it anyway, the final comparison would find it.
  if (status != (valid ? 0 : 3)) abort();
  if (valid) model.members.push_back(std::move(member));
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xamolog_set_sink(&discardLine, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  JsonWriter writer;
  Expected model;
  model.kind = Expected::kObject;
  // Starts with the root, so the list is never empty and size() - 1 below cannot wrap around.
  std::vector<std::pair<const void*, Expected*>> objects{{writer.root(), &model}};
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    // This reference is invalid once addMember appends to objects, so target must not be used
    // after the call. The call itself receives the node pointer by value and the model entry,
    // which does not move.
    auto& target = objects[input.ConsumeIntegralInRange<size_t>(0, objects.size() - 1)];
    addMember(input, target.first, *target.second, objects);
  }

  std::string text;
  hux::internal::renderJsonDocument(static_cast<const cJSON*>(writer.root()), text);
  cJSON* parsed = cJSON_ParseWithLength(text.data(), text.size());
  // Text that cJSON cannot parse counts as a failure just like a wrong value.
  if (parsed == nullptr || !matches(parsed, model)) {
    fprintf(stderr, "text does not hold the values added:\n%s\n", text.c_str());
    abort();
  }
  cJSON_Delete(parsed);
  // dump must report as many bytes as the separate rendering above produced; writing to /dev/null
  // leaves no file behind.
  if (writer.dump("/dev/null") != static_cast<int>(text.size())) abort();
  return 0;
}
