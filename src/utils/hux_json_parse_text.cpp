// SPDX-License-Identifier: Apache-2.0
// Preparing JSON file bytes for the parser: the document ends at the first NUL
// byte (the parser would take NUL for a blank), and objects may close with a
// trailing comma followed by one character and "}".
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>

#include "utils/hux_json_memory.h"
#include "utils/hux_json_text.h"

namespace hux {
namespace internal {

namespace {

// Deeper than the parser's nesting limit: text that nests further fails to
// parse before the scan would matter, so the scan may stop there.
constexpr int kMaxScanDepth = 4096;

bool isBlank(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Cheap pre-test: a trailing comma needs "," two bytes before a "}". Most
// files have none, and then the full scan is skipped.
bool mayHoldTrailingComma(const char* text, size_t length) {
  if (length < 3) return false;
  const char* end = text + length;
  const char* at = text + 2;
  while (at < end) {
    at = static_cast<const char*>(memchr(at, '}', static_cast<size_t>(end - at)));
    if (at == nullptr) return false;
    if (at[-2] == ',') return true;
    ++at;
  }
  return false;
}

// Tracks which open containers are objects, one bit per nesting level.
class ContainerStack {
 public:
  bool push(bool isObject) {
    if (mDepth == kMaxScanDepth) return false;
    uint64_t bit = uint64_t{1} << (mDepth % 64);
    if (isObject) {
      mObjectBits[mDepth / 64] |= bit;
    } else {
      mObjectBits[mDepth / 64] &= ~bit;
    }
    ++mDepth;
    return true;
  }
  void pop() {
    if (mDepth > 0) --mDepth;
  }
  bool insideObject() const {
    if (mDepth == 0) return false;
    int top = mDepth - 1;
    return (mObjectBits[top / 64] >> (top % 64)) & 1u;
  }

 private:
  uint64_t mObjectBits[kMaxScanDepth / 64] = {};
  int mDepth = 0;
};

// Byte classes of the scan: the bytes that change its state outside strings,
// and the bytes that end a run inside a string.
struct ScanTables {
  bool structural[256] = {};
  bool stringStop[256] = {};
  constexpr ScanTables() {
    for (unsigned char c : {'"', '{', '[', '}', ']', ','}) structural[c] = true;
    stringStop[static_cast<unsigned char>('"')] = true;
    stringStop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr ScanTables kScanTables;

// Whether a member value ends just before the comma at `comma`: the last
// byte that is not a blank is not an opening bracket, a comma or a colon.
// Only blanks lie between a value and its comma, so looking back over them
// never enters a string.
bool valueEndsBefore(const char* text, size_t comma) {
  size_t at = comma;
  while (at > 0 && isBlank(text[at - 1])) --at;
  if (at == 0) return false;
  char previous = text[at - 1];
  return previous != '{' && previous != '[' && previous != ',' && previous != ':';
}

// Walks the text as the parser tokenises it (strings with their escapes,
// brackets, commas) and blanks every trailing comma of an object together
// with the one byte that follows it. Where the text is not valid JSON the
// parser fails at or before the same place, whatever the scan changed after.
void blankTrailingCommas(char* text, size_t length) {
  ContainerStack containers;
  const auto byteAt = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < length; ++i) {
    while (i < length && !kScanTables.structural[byteAt(i)]) ++i;
    if (i == length) break;
    switch (text[i]) {
      case '"':
        ++i;
        while (i < length) {
          while (i < length && !kScanTables.stringStop[byteAt(i)]) ++i;
          if (i >= length || text[i] == '"') break;
          i += 2;  // a backslash escapes the byte after it, whatever it is
        }
        break;
      case '{':
      case '[':
        if (!containers.push(text[i] == '{')) return;
        break;
      case '}':
      case ']':
        containers.pop();
        break;
      default:  // ','
        if (containers.insideObject() && i + 2 < length && text[i + 2] == '}' &&
            valueEndsBefore(text, i)) {
          // The byte between is not examined: ",x}" closes the object too.
          text[i] = ' ';
          text[i + 1] = ' ';
          ++i;
        }
        break;
    }
  }
}

}  // namespace

size_t prepareJsonText(char* text, size_t length) {
  const void* nul = memchr(text, '\0', length);
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  if (mayHoldTrailingComma(text, length)) blankTrailingCommas(text, length);
  return length;
}

cJSON* parseJsonDocument(char* text, size_t length) {
  if (text == nullptr || length == 0) return nullptr;
  size_t parsed = prepareJsonText(text, length);
  if (parsed == 0) return nullptr;
  return parseJsonIntoDocument(text, parsed);
}

}  // namespace internal
}  // namespace hux
