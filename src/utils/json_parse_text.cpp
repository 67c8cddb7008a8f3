// Preparing JSON file bytes for the parser: the document ends at the first NUL
// byte (the parser would take NUL for a blank), and objects may close with a
// trailing comma followed by one character and "}".
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>

#include "internal/json_text.h"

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

// The last significant byte before a comma tells whether a member value
// ended there: not after an opening bracket, a comma or a colon.
bool endsValue(char previous) {
  return previous != '\0' && previous != '{' && previous != '[' && previous != ',' &&
         previous != ':';
}

// Walks the text as the parser tokenises it (strings with their escapes,
// brackets, commas) and blanks every trailing comma of an object together
// with the one byte that follows it. Where the text is not valid JSON the
// parser fails at or before the same place, whatever the scan changed after.
void blankTrailingCommas(char* text, size_t length) {
  ContainerStack containers;
  char previous = '\0';
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (isBlank(c)) continue;
    switch (c) {
      case '"':
        for (++i; i < length && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        break;
      case '{':
      case '[':
        if (!containers.push(c == '{')) return;
        break;
      case '}':
      case ']':
        containers.pop();
        break;
      case ',':
        if (containers.insideObject() && endsValue(previous) && i + 2 < length &&
            text[i + 2] == '}') {
          // The byte between is not examined: ",x}" closes the object too.
          text[i] = ' ';
          text[i + 1] = ' ';
          ++i;
        }
        break;
      default:
        break;
    }
    previous = c;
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
  return cJSON_ParseWithLength(text, parsed);
}

}  // namespace internal
}  // namespace hux
